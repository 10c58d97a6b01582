// SPDX-License-Identifier: MIT
// Picture previews' content: an image file's thumbnail, or a PDF document whose first page is
// drawn, with the size it is shown at; or the log line that says why there is none.
#pragma once

#include "graphics/FittedSize.h"
#include "graphics/PdfPage.h"
#include "graphics/Thumbnail.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

// The log line of an image file that cannot be decoded.
inline constexpr const char kPKWImageReadFailureLogFormat[] =
    "Peekwell: 画像を読み込めませんでした: %@";

struct PKWPictureContent {
    // One of the two on success: the thumbnail, or the document of the page (which has one).
    std::optional<QImage> image;
    std::optional<PKWPDFDocument> pdfDocument;
    // The content size (PKWFittedSizeForImageSize of the picture's own, within the bound).
    PKWSize size{0, 0};
    // On failure: the log line's format, "Peekwell: ...: %@", the path going in.
    const char *failureLogFormat = nullptr;

    bool succeeded() const { return failureLogFormat == nullptr; }

    static PKWPictureContent failed(const char *logFormat)
    {
        PKWPictureContent content;
        content.failureLogFormat = logFormat;
        return content;
    }
};

// The thumbnail of the image file at path, for a window whose longer side is longestSide at
// most (PKWFittedSizeForImageSize). Only regular files are decoded. beforePainting as
// PKWReadThumbnail takes it.
PKWPictureContent PKWImageContentForPath(const QString &path,
                                         int longestSide = kPKWThumbnailMaxPixelSize,
                                         const std::function<void()> &beforePainting = nullptr);

// The content size PKWImageContentForPath(path, longestSide) will have, told before the picture
// is decoded, for an image file whose decode takes long (PKWSlowDecodeThumbnailSize); nothing
// for any other, and for what is not a regular file. Its decode may still fail.
std::optional<PKWSize> PKWImageContentSizeBeforeDecode(const QString &path,
                                                       int longestSide = kPKWThumbnailMaxPixelSize);

// The PDF document at path, sized by its first page's media box within a window whose longer
// side is longestSide at most. Only regular files are read.
PKWPictureContent PKWPDFContentForPath(const QString &path,
                                       int longestSide = kPKWThumbnailMaxPixelSize);
