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
    void setImage(std::optional<QImage> image);
    // The document whose page 1 is drawn, or none. The view shares ownership of it.
    void setPDFDocument(std::shared_ptr<poppler::document> document);

    const std::optional<QImage> &image() const { return _image; }
    const std::shared_ptr<poppler::document> &pdfDocument() const { return _pdfDocument; }

protected:
    // Paints the whole view every time; the exposed region is not used to limit the work.
    void paintEvent(QPaintEvent *event) override;

private:
    void drawImage(QPainter &painter, const QImage &image) const;
    void drawFirstPage(QPainter &painter) const;

    std::optional<QImage> _image;
    std::shared_ptr<poppler::document> _pdfDocument;
};
