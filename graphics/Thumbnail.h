// SPDX-License-Identifier: MIT
// Image thumbnails: the first image of a file, turned by its stored orientation and shrunk
// while it is decoded, so the full-size image is never held where the decoder can avoid it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

// The thumbnail's largest pixel size, on its longer side.
inline constexpr int kPKWThumbnailMaxPixelSize = 760;

// The most memory, in megabytes, a decoder may allocate for one image. Decoders that cannot
// shrink while decoding (GIF, BMP, TIFF, 16-bit PNG) hold the whole image for a moment; a file
// claiming more than this is a failed load, never an out-of-memory.
inline constexpr int kPKWImageAllocationLimitMB = 128;

// The size to ask the decoder for, in the image's display orientation, for an image of
// naturalSize (also in display orientation) in the given format ("jpeg", "png"...): the image
// shrunk so that its longer side is kPKWThumbnailMaxPixelSize, and an image within that bound
// keeps its size. For JPEG, where libjpeg's own 1/2, 1/4 or 1/8 decoding lands within 5 % below
// the bound, that size is taken as it is: libjpeg then does all the shrinking and no second
// resampling pass is needed.
// A larger or smaller maxPixelSize takes the place of kPKWThumbnailMaxPixelSize.
QSize PKWThumbnailSize(QSize naturalSize, const QByteArray &format,
                       int maxPixelSize = kPKWThumbnailMaxPixelSize);

// The most bytes of an SVG document that are read; a larger one is a failed load.
inline constexpr qint64 kPKWVectorImageMaxBytes = qint64{16} * 1024 * 1024;

// The thumbnail of the file at path, its longer side maxPixelSize at most, or nothing when no
// image can be decoded from it. An SVG document (by its ".svg" extension, or as Qt's readers
// recognise it) is drawn by Qt's SVG image plugin at PKWVectorImageSize of its own size, never
// read as a bitmap or as text.
// beforePainting, when given, runs before the first step that paints (a QPainter takes the
// application's font, so painting needs the application object made), or that may paint: a
// decoder other than JPEG's and PNG's, an SVG document's drawing. What comes before it, a JPEG
// or PNG decode, needs no application object.
std::optional<QImage> PKWReadThumbnail(const QString &path,
                                       int maxPixelSize = kPKWThumbnailMaxPixelSize,
                                       const std::function<void()> &beforePainting = nullptr);

// The size PKWReadThumbnail(path, maxPixelSize) answers, told by the file's header alone, for a
// picture whose decoder cannot shrink it while decoding (WebP: the whole picture is decoded,
// then shrunk), so that its read takes long; nothing for any other file: a decoder that shrinks
// (JPEG), a vector image, a picture within the bound, a header that tells no size, a picture past
// the allocation limit. Reads the header only; the caller checks that path is a regular file.
std::optional<QSize> PKWSlowDecodeThumbnailSize(const QString &path,
                                                int maxPixelSize = kPKWThumbnailMaxPixelSize);

// The pixel size a vector image of naturalSize (its width and height, else its view box) is
// drawn at: the size it is shown at, shrunk (never enlarged) to fit 760 x 600 as
// PKWFittedSizeForImageSize fits pictures. An image with no usable size is drawn to fill
// 760 x 600.
QSize PKWVectorImageSize(QSizeF naturalSize);
