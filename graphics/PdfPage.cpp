// SPDX-License-Identifier: MIT
#include "graphics/PdfPage.h"

#include "graphics/PdfModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <cmath>

namespace {

bool isPositiveAndFinite(float value)
{
    return value > 0 && std::isfinite(value);
}

// The module's entry point, or null when it cannot be loaded. Loaded once, on the first PDF,
// and kept until the process ends: poppler and the libraries beneath it are not made to be
// unloaded.
PKWPdfModuleFirstPage pdfModuleEntry()
{
    static const PKWPdfModuleFirstPage entry = [] {
        QLibrary module(PKWPdfModulePath(QCoreApplication::applicationDirPath()));
        return reinterpret_cast<PKWPdfModuleFirstPage>(module.resolve(PKW_PDF_MODULE_ENTRY));
    }();
    return entry;
}

}  // namespace

QString PKWPdfModulePath(const QString &applicationDir)
{
    const QString fileName = QString::fromLatin1(kPKWPdfModuleFileName);
    const QString nextToProgram =
        QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/peekwell/") + fileName);
    QString installed = QString::fromUtf8(PEEKWELL_PDF_MODULE_PATH);
    const QString inBuildTree = QString::fromUtf8(PEEKWELL_PDF_MODULE_BUILD_PATH);
    for (const QString &candidate : {nextToProgram, installed, inBuildTree}) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return installed;
}

std::optional<PKWPDFDocument> PKWLoadPDFDocument(const QString &path)
{
    const PKWPdfModuleFirstPage firstPage = pdfModuleEntry();
    if (firstPage == nullptr) {
        return std::nullopt;
    }
    PKWPageBoxes boxes;
    switch (firstPage(QFile::encodeName(path).constData(), &boxes)) {
        case kPKWPdfModuleFirstPage: return PKWPDFDocument{path, boxes};
        case kPKWPdfModuleNoPages: return PKWPDFDocument{path, std::nullopt};
        default: return std::nullopt;
    }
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
