// SPDX-License-Identifier: MIT
#include "graphics/PreviewView.h"

#include "graphics/PageRenderer.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// One PDF unit is one point; poppler's resolutions are in dots per inch.
constexpr double kPDFUnitsPerInch = 72.0;
// Poppler rounds the page's pixel size up, and may add one: the room the page may take beyond
// its placed size.
constexpr int kPageSizeSlack = 2;

}  // namespace

PKWPreviewView::PKWPreviewView(QWidget *parent) : QWidget(parent)
{
    // Every paint covers the whole view, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The renderer cancels its render and joins its thread: no program or thread outlives the view.
PKWPreviewView::~PKWPreviewView() = default;

void PKWPreviewView::setImage(std::optional<QImage> image)
{
    _image = std::move(image);
    if (_image) {
        stopRendering();
    } else {
        requestPage();
    }
    update();
}

void PKWPreviewView::setPDFDocument(std::optional<PKWPDFDocument> document)
{
    stopRendering();
    _pdfDocument = std::move(document);
    // Whatever was rendered or under way belongs to the document before.
    ++_documentNumber;
    _pageKey.reset();
    _page = QImage();
    requestPage();
    update();
}

void PKWPreviewView::setPageProgram(const QString &launchPath)
{
    _pageProgram = launchPath;
}

bool PKWPreviewView::isRenderingPage() const
{
    return _renderingKey.has_value();
}

PKWPreviewView::PageKey PKWPreviewView::currentKey() const
{
    return PageKey{size(), devicePixelRatioF(), _documentNumber};
}

void PKWPreviewView::requestPage()
{
    if (_image || !_pdfDocument || !_pdfDocument->firstPage || _pdfDocument->path.isEmpty()) {
        return;
    }
    const PageKey key = currentKey();
    if (_pageKey == key || _renderingKey == key) {
        return;
    }
    const std::optional<PKWPagePlacement> placement =
        PKWPlacePage(*_pdfDocument->firstPage, float(width()), float(height()));
    if (!placement || placement->cropRect.isEmpty()) {
        // Nothing to draw at this size: white, and no render.
        stopRendering();
        _pageKey = key;
        _page = QImage();
        return;
    }
    const qreal ratio = key.pixelRatio;
    PKWPageRenderJob job;
    job.launchPath = _pageProgram.isEmpty()
                         ? PKWPdfPageLaunchPath(QCoreApplication::applicationDirPath())
                         : _pageProgram;
    job.pdfPath = _pdfDocument->path;
    // Rendered at the device's pixel density, so the page stays sharp on a high-density screen.
    job.resolution = kPDFUnitsPerInch * placement->scale * ratio;
    job.maxSize = QSize(int(std::ceil(placement->cropRect.width() * ratio)) + kPageSizeSlack,
                        int(std::ceil(placement->cropRect.height() * ratio)) + kPageSizeSlack);
    if (!_renderer) {
        _renderer = std::make_unique<PKWPageRenderer>();
        connect(_renderer.get(), &PKWPageRenderer::rendered, this,
                &PKWPreviewView::takeRenderedPage);
    }
    _renderingKey = key;
    _renderer->render(std::move(job));
}

void PKWPreviewView::stopRendering()
{
    if (_renderer) {
        _renderer->cancel();
    }
    _renderingKey.reset();
}

void PKWPreviewView::takeRenderedPage(const QImage &page)
{
    if (!_renderingKey) {
        return;
    }
    _pageKey = _renderingKey;
    _renderingKey.reset();
    _page = page;
    if (!_page.isNull()) {
        _page.setDevicePixelRatio(_pageKey->pixelRatio);
    }
    update();
    emit pageRendered();
}

void PKWPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    requestPage();
}

void PKWPreviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        stopRendering();
    }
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
        // A new size or pixel ratio (the view moved to another screen) needs its own page.
        requestPage();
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
    if (_page.isNull() || _pageKey != currentKey() || !_pdfDocument || !_pdfDocument->firstPage) {
        return;
    }
    const std::optional<PKWPagePlacement> placement =
        PKWPlacePage(*_pdfDocument->firstPage, float(width()), float(height()));
    if (!placement) {
        return;
    }
    // Poppler's size is the placed crop box rounded to whole pixels: drawn as it is, on a whole
    // pixel, rather than resampled by a fraction of a pixel, which would blur the text.
    const QPointF topLeft = placement->cropRect.topLeft();
    painter.drawImage(QPointF(std::round(topLeft.x()), std::round(topLeft.y())), _page);
}
