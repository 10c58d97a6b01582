// SPDX-License-Identifier: MIT
// The view that shows a picture or the first page of a PDF document: white background, the
// picture scaled down to fit (never enlarged) and centred.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

namespace poppler {
class document;
}

class PKWPreviewView : public QWidget {
    Q_OBJECT

public:
    explicit PKWPreviewView(QWidget *parent = nullptr);
    ~PKWPreviewView() override;

    // The picture to draw, or none. An image of zero width or height is still an image: the
    // view then shows only white, whatever document it holds.
    void setCGImage(const std::optional<QImage> &image);
    // The document whose page 1 is drawn, or none. The view shares ownership of it.
    void setPDFDocument(std::shared_ptr<poppler::document> document);

    // The view's own coordinates have y growing upward from the lower-left corner; Qt's point
    // down, so vertical positions are mirrored when drawing.
    bool isFlipped() const { return false; }

    const std::optional<QImage> &cgImage() const { return _cgImage; }
    const std::shared_ptr<poppler::document> &pdfDocument() const { return _pdfDocument; }

protected:
    // Paints the whole view every time; the exposed region is not used to limit the work.
    void paintEvent(QPaintEvent *event) override;

private:
    void drawImage(QPainter &painter, const QImage &image) const;
    void drawFirstPage(QPainter &painter) const;

    std::optional<QImage> _cgImage;
    std::shared_ptr<poppler::document> _pdfDocument;
};
