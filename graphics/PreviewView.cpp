// SPDX-License-Identifier: MIT
#include "graphics/PreviewView.h"

#include "graphics/PdfPage.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// One PDF unit is one point; poppler's resolutions are in dots per inch.
constexpr double kPDFUnitsPerInch = 72.0;

}  // namespace

PKWPreviewView::PKWPreviewView(QWidget *parent) : QWidget(parent)
{
    // Every paint covers the whole view, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PKWPreviewView::~PKWPreviewView() = default;

void PKWPreviewView::setImage(std::optional<QImage> image)
{
    _image = std::move(image);
    update();
}

void PKWPreviewView::setPDFDocument(std::shared_ptr<poppler::document> document)
{
    _pdfDocument = std::move(document);
    update();
}

void PKWPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (_image) {
        drawImage(painter, *_image);
        return;
    }
    if (_pdfDocument) {
        drawFirstPage(painter);
    }
}

void PKWPreviewView::drawImage(QPainter &painter, const QImage &image) const
{
    const float imageWidth = float(image.width());
    const float imageHeight = float(image.height());
    if (imageWidth == 0 || imageHeight == 0) {
        return;
    }
    const float viewWidth = float(width());
    const float viewHeight = float(height());
    float scale = std::min(viewWidth / imageWidth, viewHeight / imageHeight);
    if (scale > 1) {
        scale = 1;
    }
    const float drawnWidth = scale * imageWidth;
    const float drawnHeight = scale * imageHeight;
    const float left = (viewWidth - drawnWidth) * 0.5f;
    const float bottom = (viewHeight - drawnHeight) * 0.5f;
    // The lower-left corner is measured upward; Qt's rectangles start at the top.
    const float top = viewHeight - bottom - drawnHeight;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    painter.drawImage(QRectF(left, top, drawnWidth, drawnHeight), image);
}

void PKWPreviewView::drawFirstPage(QPainter &painter) const
{
    // Looked up afresh at every paint: the view keeps the document, not the page.
    const std::unique_ptr<poppler::page> page = PKWFirstPage(*_pdfDocument);
    if (!page) {
        return;
    }
    const std::optional<PKWPagePlacement> placement =
        PKWPlacePage(PKWBoxesOfPage(*page), float(width()), float(height()));
    if (!placement || placement->cropRect.isEmpty()) {
        return;
    }
    // Rendered at the device's pixel density, so the page stays sharp on a high-density screen.
    const double resolution = kPDFUnitsPerInch * placement->scale * devicePixelRatioF();
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    // Poppler turns the page by its own rotation entry.
    const poppler::image rendered = renderer.render_page(page.get(), resolution, resolution);
    if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0) {
        return;
    }
    QImage pixels(reinterpret_cast<const uchar *>(rendered.const_data()), rendered.width(),
                  rendered.height(), rendered.bytes_per_row(), QImage::Format_ARGB32);
    pixels.setDevicePixelRatio(devicePixelRatioF());
    // Poppler's size is the placed crop box rounded to whole pixels: drawn as it is, on a whole
    // pixel, rather than resampled by a fraction of a pixel, which would blur the text.
    const QPointF topLeft = placement->cropRect.topLeft();
    painter.drawImage(QPointF(std::round(topLeft.x()), std::round(topLeft.y())), pixels);
}
