// SPDX-License-Identifier: MIT
#include "graphics/PdfPage.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <QFile>
#include <cmath>

namespace {

void dropPopplerMessage(const std::string &, void *) {}

bool isPositiveAndFinite(float value)
{
    return value > 0 && std::isfinite(value);
}

}  // namespace

std::shared_ptr<poppler::document> PKWLoadPDFDocument(const QString &path)
{
    // Poppler writes its complaints about a broken file to standard error by default.
    poppler::set_debug_error_function(dropPopplerMessage, nullptr);
    const QByteArray fileName = QFile::encodeName(path);
    std::shared_ptr<poppler::document> document(
        poppler::document::load_from_file(std::string(fileName.constData(), fileName.size())));
    // A locked document answers nothing but its lock: asking it for pages is not safe.
    if (!document || document->is_locked()) {
        return nullptr;
    }
    return document;
}

std::unique_ptr<poppler::page> PKWFirstPage(const poppler::document &document)
{
    if (document.pages() < 1) {
        return nullptr;
    }
    return std::unique_ptr<poppler::page>(document.create_page(0));
}

PKWPageBoxes PKWBoxesOfPage(const poppler::page &page)
{
    // Poppler takes a media box written as [0 0 0 0] for a missing one and answers US Letter in
    // its place; its C++ binding gives no way to read the page's own entry, so such a page gets
    // a Letter-shaped window. A box with only one side of zero comes through as written.
    const poppler::rectf media = page.page_rect(poppler::media_box);
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    int rotation = 0;
    switch (page.orientation()) {
        case poppler::page::landscape: rotation = 90; break;
        case poppler::page::upside_down: rotation = 180; break;
        case poppler::page::seascape: rotation = 270; break;
        case poppler::page::portrait: rotation = 0; break;
    }
    return PKWPageBoxes{float(media.x()),      float(media.y()),     float(media.width()),
                        float(media.height()), float(crop.x()),      float(crop.y()),
                        float(crop.width()),   float(crop.height()), rotation};
}

std::optional<PKWPagePlacement> PKWPlacePage(const PKWPageBoxes &b, float viewWidth,
                                             float viewHeight)
{
    if (!isPositiveAndFinite(b.mediaWidth) || !isPositiveAndFinite(b.mediaHeight) ||
        !isPositiveAndFinite(b.cropWidth) || !isPositiveAndFinite(b.cropHeight) ||
        !isPositiveAndFinite(viewWidth) || !isPositiveAndFinite(viewHeight)) {
        return std::nullopt;
    }
    const bool sideways = b.rotation == 90 || b.rotation == 270;
    const float turnedWidth = sideways ? b.mediaHeight : b.mediaWidth;
    const float turnedHeight = sideways ? b.mediaWidth : b.mediaHeight;
    float scale = std::min(viewWidth / turnedWidth, viewHeight / turnedHeight);
    if (scale > 1) {
        scale = 1;
    }
    if (!isPositiveAndFinite(scale)) {
        return std::nullopt;
    }
    // The placed media box, centred (the same from the top as from the bottom).
    const float originX = (viewWidth - scale * turnedWidth) * 0.5f;
    const float originY = (viewHeight - scale * turnedHeight) * 0.5f;

    // The crop box's distance from the top-left corner of the turned media box, in PDF units.
    // Turning clockwise brings the page's lower-left corner to the top-left at 90 degrees,
    // its lower-right at 180 and its upper-right at 270.
    const float mediaRight = b.mediaX + b.mediaWidth;
    const float mediaTop = b.mediaY + b.mediaHeight;
    const float cropRight = b.cropX + b.cropWidth;
    const float cropTop = b.cropY + b.cropHeight;
    float left = 0;
    float top = 0;
    switch (b.rotation) {
        case 90:
            left = b.cropY - b.mediaY;
            top = b.cropX - b.mediaX;
            break;
        case 180:
            left = mediaRight - cropRight;
            top = b.cropY - b.mediaY;
            break;
        case 270:
            left = mediaTop - cropTop;
            top = mediaRight - cropRight;
            break;
        default:
            left = b.cropX - b.mediaX;
            top = mediaTop - cropTop;
            break;
    }
    const float cropTurnedWidth = sideways ? b.cropHeight : b.cropWidth;
    const float cropTurnedHeight = sideways ? b.cropWidth : b.cropHeight;
    return PKWPagePlacement{scale, QRectF(originX + scale * left, originY + scale * top,
                                          scale * cropTurnedWidth, scale * cropTurnedHeight)};
}
