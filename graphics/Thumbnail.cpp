// SPDX-License-Identifier: MIT
#include "graphics/Thumbnail.h"

#include "classify/PathNames.h"
#include "graphics/JpegHeader.h"
#include "graphics/PngChunks.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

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
    QBuffer document;
    document.setData(file.read(kPKWVectorImageMaxBytes));
    if (!document.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Qt's SVG image plugin, loaded only when a document is drawn, and only it: what is no SVG
    // document fails, rather than being read as some other format.
    QImageReader reader(&document, "svg");
    reader.setAutoDetectImageFormat(false);
    const QSize size = PKWVectorImageSize(QSizeF(reader.size()));
    if (reader.size().isEmpty()) {
        // A document with no size and nothing drawn: the plugin reads it as an empty picture,
        // and an empty one is what drawing it fills the window with.
        QImage empty;
        if (!reader.read(&empty)) {
            return std::nullopt;
        }
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            return std::nullopt;
        }
        image.fill(Qt::transparent);
        return image;
    }
    // The plugin draws the document's whole view box at this size, on transparent pixels.
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

bool isVectorImage(const QString &path, const QByteArray &format)
{
    return format == "svg" || format == "svgz" ||
           PKWPathExtension(path).compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
}

// Which size to ask a reader for: the picture's size in display orientation, the thumbnail's,
// and whether the reader shrinks in the turned (stored) orientation.
struct ThumbnailPlan {
    QSize natural;
    QSize thumbnail;
    bool turned = false;
};

// The plan for the picture the reader's header describes; nothing when it tells no size.
std::optional<ThumbnailPlan> planThumbnail(QImageReader &reader, int maxPixelSize)
{
    const QSize storedSize = reader.size();
    if (!storedSize.isValid() || storedSize.isEmpty()) {
        return std::nullopt;
    }
    // The reader shrinks in the file's stored orientation and turns afterwards.
    ThumbnailPlan plan;
    plan.turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    plan.natural = plan.turned ? storedSize.transposed() : storedSize;
    plan.thumbnail = PKWThumbnailSize(plan.natural, reader.format(), maxPixelSize);
    return plan;
}

// Readers whose decoders cannot shrink while decoding, and take long over a large picture:
// the whole of it is decoded, and only then shrunk. Measured on a 4000 x 3000 photo, against
// the 48 ms of the same JPEG decoded at 1/4: WebP 321 ms, LZW TIFF 195 ms (uncompressed 63),
// GIF 171 ms, PNG 155 ms, BMP 84 ms.
bool decodesWholePicture(const QByteArray &format)
{
    return format == "webp" || format == "png" || format == "tiff" || format == "gif" ||
           format == "bmp";
}

// Qt's decoders hold a picture as 32-bit pixels at most while they decode it.
constexpr qint64 kMostBytesPerDecodedPixel = 4;

}  // namespace

std::optional<QSize> PKWSlowDecodeThumbnailSize(const QString &path, int maxPixelSize)
{
    QImageReader reader(path);
    if (!decodesWholePicture(reader.format()) || isVectorImage(path, reader.format())) {
        return std::nullopt;
    }
    reader.setAutoTransform(true);
    const std::optional<ThumbnailPlan> plan = planThumbnail(reader, maxPixelSize);
    if (!plan || plan->thumbnail == plan->natural) {
        return std::nullopt;  // no size to tell, or small enough to be decoded at once
    }
    // A picture past the decoder's allocation limit is refused by the read: no size for it.
    const qint64 decodedBytes =
        qint64(plan->natural.width()) * plan->natural.height() * kMostBytesPerDecodedPixel;
    if (decodedBytes > qint64{kPKWImageAllocationLimitMB} * 1024 * 1024) {
        return std::nullopt;
    }
    return plan->thumbnail;
}

namespace {

// Whether the thumbnail is at least half the picture's size and the reader would decode the
// whole picture for it anyway (all but a JPEG shrunk by one of libjpeg's own factors). The
// reader's own shrink of such a picture is an area average spread over a pool of threads,
// whose start alone costs more than the shrink; drawing the whole picture at the smaller size
// is a bilinear filter, as good where no more than every other pixel is left out. The whole
// picture is held for a moment, so only a small one is read so.
bool shrinksByAtMostHalf(const ThumbnailPlan &plan, const QByteArray &format)
{
    const int natural = std::max(plan.natural.width(), plan.natural.height());
    const int thumbnail = std::max(plan.thumbnail.width(), plan.thumbnail.height());
    // The whole picture is held for a moment: only while it is small.
    constexpr qint64 kMostWholePictureBytes = qint64{16} << 20;
    if (thumbnail == natural || natural > 2 * thumbnail ||
        qint64(plan.natural.width()) * plan.natural.height() * 4 > kMostWholePictureBytes) {
        return false;
    }
    if (format == "jpeg") {
        for (const int denominator : {2, 4, 8}) {
            if (plan.thumbnail == QSize(std::max(1, plan.natural.width() / denominator),
                                        std::max(1, plan.natural.height() / denominator))) {
                return false;
            }
        }
    }
    return true;
}

QImage drawnAtSize(const QImage &image, QSize size)
{
    QImage drawn(
        size, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (drawn.isNull()) {
        return image;
    }
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    painter.end();
    return drawn;
}

}  // namespace

std::optional<QImage> PKWReadThumbnail(const QString &path, int maxPixelSize,
                                       const std::function<void()> &beforePainting)
{
    bool mayPaint = !beforePainting;
    const auto allowPainting = [&mayPaint, &beforePainting] {
        if (!std::exchange(mayPaint, true)) {
            beforePainting();
        }
    };
    // A process-wide setting of Qt's; set here so the bound holds whatever the default is.
    QImageReader::setAllocationLimit(kPKWImageAllocationLimitMB);
    QImageReader reader(path);
    if (isVectorImage(path, reader.format())) {
        allowPainting();
        return drawVectorImage(path);
    }
    // Qt's JPEG and PNG decoders never paint; the others' are not known not to.
    if (reader.format() != "jpeg" && reader.format() != "png") {
        allowPainting();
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

    const std::optional<ThumbnailPlan> plan = planThumbnail(reader, maxPixelSize);
    const bool shrinkWhenDrawn = plan && shrinksByAtMostHalf(*plan, reader.format());
    if (plan && plan->thumbnail != plan->natural && !shrinkWhenDrawn) {
        reader.setScaledSize(plan->turned ? plan->thumbnail.transposed() : plan->thumbnail);
    }

    // The first read gives the file's first image (image 0 of a GIF or a TIFF).
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    if (shrinkWhenDrawn && image.size() == plan->natural) {
        allowPainting();
        image = drawnAtSize(image, plan->thumbnail);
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
