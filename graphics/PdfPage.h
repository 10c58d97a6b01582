// SPDX-License-Identifier: MIT
// PDF documents as the program holds them, read through the PDF module, and the placing of
// their first page in a view.
#pragma once

#include "graphics/PageBoxes.h"

#include <QRectF>
#include <QString>
#include <optional>

// A PDF document as the view needs it: the file the page program renders from, and its first
// page's boxes (none for a document without pages).
struct PKWPDFDocument {
    QString path;
    std::optional<PKWPageBoxes> firstPage;
};

// Reads the PDF at path through the PDF module (graphics/PdfModule.h), loaded on the first
// call. Answers nothing when poppler cannot open it, for a locked document (one that needs a
// password to be read), and when the module cannot be loaded: none can be shown. Poppler's own
// diagnostics are dropped: a failed load writes exactly one line of ours.
std::optional<PKWPDFDocument> PKWLoadPDFDocument(const QString &path);

// Where the PDF module is looked for: beside the program's page program in the install layout
// (applicationDir/../libexec/peekwell), the configured install folder, then the build tree.
QString PKWPdfModulePath(const QString &applicationDir);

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
