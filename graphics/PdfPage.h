// SPDX-License-Identifier: MIT
// PDF access through poppler's C++ binding: loading a document quietly, and placing its first
// page in a view.
#pragma once

#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

namespace poppler {
class document;
class page;
}  // namespace poppler

// Loads the PDF at path. Answers null when poppler cannot open it, and for a locked document
// (one that needs a password to be read): neither can be shown. Poppler's own diagnostics are
// dropped: a failed load writes exactly one line of ours.
std::shared_ptr<poppler::document> PKWLoadPDFDocument(const QString &path);

// Page 1 of the document, or null when it has no pages.
std::unique_ptr<poppler::page> PKWFirstPage(const poppler::document &document);

// The boxes of a page in PDF units (y grows upward) and its rotation entry (0, 90, 180 or 270
// degrees, clockwise).
struct PKWPageBoxes {
    float mediaX = 0;
    float mediaY = 0;
    float mediaWidth = 0;
    float mediaHeight = 0;
    float cropX = 0;
    float cropY = 0;
    float cropWidth = 0;
    float cropHeight = 0;
    int rotation = 0;
};

PKWPageBoxes PKWBoxesOfPage(const poppler::page &page);

// Where a page goes in a view of the given size: the media box, turned by the page's rotation,
// is scaled down (never up) to fit and centred; poppler renders only the crop box, so the
// placement gives the rectangle (in Qt's y-down view coordinates) of the turned crop box inside
// the placed media box, and the scale from PDF units to view points.
struct PKWPagePlacement {
    float scale = 0;
    QRectF cropRect;
};

// Answers nothing for a page that cannot be drawn: an empty or non-finite box, an empty view.
std::optional<PKWPagePlacement> PKWPlacePage(const PKWPageBoxes &boxes, float viewWidth,
                                             float viewHeight);
