// SPDX-License-Identifier: MIT
// The view that shows a picture or the first page of a PDF document: white background, the
// picture scaled down to fit (never enlarged) and centred.
#pragma once

#include "graphics/PdfPage.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class PKWPageRenderer;

class PKWPreviewView : public QWidget {
    Q_OBJECT

public:
    explicit PKWPreviewView(QWidget *parent = nullptr);
    ~PKWPreviewView() override;

    // The picture to draw, or none. An image of zero width or height is still an image: the
    // view then shows only white, whatever document it holds.
    void setImage(std::optional<QImage> image);
    // The document whose page 1 is drawn, or none. The view places the page by the document's
    // boxes; the page itself is rendered from the document's file by the page program
    // (graphics/PageRenderer.h), off the thread the view lives on, once for each size and pixel
    // ratio the view is painted at. Until it comes, and when it cannot be rendered (in time),
    // the view is white. Without a path, or without a first page, nothing is rendered.
    void setPDFDocument(std::optional<PKWPDFDocument> document);
    // The page program to run in place of the installed one (PKWPdfPageLaunchPath).
    void setPageProgram(const QString &launchPath);

    const std::optional<QImage> &image() const { return _image; }
    const std::optional<PKWPDFDocument> &pdfDocument() const { return _pdfDocument; }
    // Whether the page for the view's current size is being rendered.
    bool isRenderingPage() const;

signals:
    // A render started for the current document ended: the page is drawn at the next paint,
    // or the view stays white when it could not be rendered.
    void pageRendered();

protected:
    // Paints the whole view every time from what it holds; it never renders a page itself.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Hidden by the program (not minimised by the desktop), the view stops its render.
    void hideEvent(QHideEvent *event) override;

private:
    // What a rendered page was made for.
    struct PageKey {
        QSize viewSize;
        qreal pixelRatio = 1;
        std::uint64_t document = 0;
        bool operator==(const PageKey &) const = default;
    };

    PageKey currentKey() const;
    // Starts the render for the current key unless its page is held or under way.
    void requestPage();
    void stopRendering();
    void takeRenderedPage(const QImage &page);
    void drawImage(QPainter &painter, const QImage &image) const;
    void drawFirstPage(QPainter &painter) const;

    std::optional<QImage> _image;
    std::optional<PKWPDFDocument> _pdfDocument;
    QString _pageProgram;
    std::uint64_t _documentNumber = 0;
    // The page rendered for _pageKey (null when it could not be), and the key under way.
    std::optional<PageKey> _pageKey;
    QImage _page;
    std::optional<PageKey> _renderingKey;
    std::unique_ptr<PKWPageRenderer> _renderer;
};
