// SPDX-License-Identifier: MIT
#include "graphics/Thumbnail.h"

#include "classify/PathNames.h"
#include "graphics/JpegHeader.h"
#include "graphics/PngChunks.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace {

// libjpeg's scaled sizes are rounded up; a decode at 1/denominator counts as close enough to
// the bound when its longer side is no more than this far below it.
constexpr int kJPEGTolerancePercent = 5;

}  // namespace

QSize PKWThumbnailSize(QSize naturalSize, const QByteArray &format, int maxPixelSize)
{
    const int width = naturalSize.width();
    const int height = naturalSize.height();
    const int longer = std::max(width, height);
    if (width <= 0 || height <= 0 || longer <= maxPixelSize) {
        return naturalSize;
    }
    if (format == "jpeg") {
        for (const int denominator : {2, 4, 8}) {
            const int scaledLonger = (longer + denominator - 1) / denominator;
            if (scaledLonger > maxPixelSize) {
                continue;
            }
            if (scaledLonger * 100 >= maxPixelSize * (100 - kJPEGTolerancePercent)) {
                // Asked for the rounded-down size, Qt's JPEG reader picks exactly this
                // denominator (it divides the sizes as integers); libjpeg's rounded-up result
                // then differs from it by one pixel at most.
                return QSize(std::max(1, width / denominator), std::max(1, height / denominator));
            }
            break;
        }
    }
    const double scale = double(maxPixelSize) / longer;
    return QSize(std::max(1, qRound(width * scale)), std::max(1, qRound(height * scale)));
}

QSize PKWVectorImageSize(QSizeF naturalSize)
{
    // The limits of PKWFittedSizeForImageSize, as pixels.
    constexpr double kMaxWidth = 760;
    constexpr double kMaxHeight = 600;
    const double width = naturalSize.width();
    const double height = naturalSize.height();
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
        return QSize(int(kMaxWidth), int(kMaxHeight));
    }
    const double scale = std::min({1.0, kMaxWidth / width, kMaxHeight / height});
    return QSize(std::max(1, int(std::lround(width * scale))),
                 std::max(1, int(std::lround(height * scale))));
}

namespace {

std::optional<QImage> drawVectorImage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kPKWVectorImageMaxBytes) {
        return std::nullopt;
    }
    QSvgRenderer renderer;
    if (!renderer.load(file.read(kPKWVectorImageMaxBytes)) || !renderer.isValid()) {
        return std::nullopt;
    }
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty()) {
        natural = renderer.viewBoxF().size();
    }
    const QSize size = PKWVectorImageSize(natural);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

bool isVectorImage(const QString &path, const QByteArray &format)
{
    return format == "svg" || format == "svgz" ||
           PKWPathExtension(path).compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QImage> PKWReadThumbnail(const QString &path, int maxPixelSize)
{
    // A process-wide setting of Qt's; set here so the bound holds whatever the default is.
    QImageReader::setAllocationLimit(kPKWImageAllocationLimitMB);
    QImageReader reader(path);
    if (isVectorImage(path, reader.format())) {
        return drawVectorImage(path);
    }
    // libjpeg holds a progressive file's coefficients for the whole image outside Qt's limit:
    // a file whose header claims more than the budget is refused before it is decoded.
    if (reader.format() == "jpeg") {
        const std::optional<std::uint64_t> coefficients = PKWJPEGCoefficientBufferBytes(path);
        if (coefficients && *coefficients > kPKWJPEGCoefficientBudgetBytes) {
            return std::nullopt;
        }
    }
    // libpng allocates what a chunk declares before reading it: a chunk that runs past the end
    // of the file would cost its declared size for a picture that fails anyway.
    if (reader.format() == "png" && !PKWPNGChunksWithinFile(path)) {
        return std::nullopt;
    }
    // Off by default: without it the stored orientation would be ignored.
    reader.setAutoTransform(true);

    const QSize storedSize = reader.size();
    if (storedSize.isValid() && !storedSize.isEmpty()) {
        // The reader shrinks in the file's stored orientation and turns afterwards.
        const bool turned =
            reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize naturalSize = turned ? storedSize.transposed() : storedSize;
        const QSize thumbnailSize = PKWThumbnailSize(naturalSize, reader.format(), maxPixelSize);
        if (thumbnailSize != naturalSize) {
            reader.setScaledSize(turned ? thumbnailSize.transposed() : thumbnailSize);
        }
    }

    // The first read gives the file's first image (image 0 of a GIF or a TIFF).
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // A reader that could not tell the size beforehand has decoded the whole image.
    if (std::max(image.width(), image.height()) > maxPixelSize) {
        image =
            image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // 16-bit and indexed results are drawn faster (and held smaller) in the screen's format.
    const QImage::Format drawingFormat =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != drawingFormat) {
        image.convertTo(drawingFormat);
    }
    return image;
}
