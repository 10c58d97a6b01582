// SPDX-License-Identifier: MIT
// Image thumbnails and the first page of PDF documents as preview content.
#include "graphics/PictureContent.h"

#include "graphics/PdfPage.h"
#include "graphics/Thumbnail.h"
#include "platform/Files.h"

PKWPictureContent PKWImageContentForPath(const QString &path, int longestSide,
                                         const std::function<void()> &beforePainting)
{
    // Only regular files are decoded: opening a FIFO named like a picture would wait for a
    // writer forever, and a device would be read without end.
    std::optional<QImage> thumbnail =
        PKWIsRegularFile(path) ? PKWReadThumbnail(path, longestSide, beforePainting) : std::nullopt;
    if (!thumbnail) {
        return PKWPictureContent::failed(kPKWImageReadFailureLogFormat);
    }
    const PKWSize size = PKWFittedSizeForImageSize(
        PKWSize{float(thumbnail->width()), float(thumbnail->height())}, longestSide);
    PKWPictureContent content;
    content.image = std::move(thumbnail);
    content.size = size;
    return content;
}

std::optional<PKWSize> PKWImageContentSizeBeforeDecode(const QString &path, int longestSide)
{
    const std::optional<QSize> thumbnail =
        PKWIsRegularFile(path) ? PKWSlowDecodeThumbnailSize(path, longestSide) : std::nullopt;
    if (!thumbnail) {
        return std::nullopt;
    }
    // The size PKWImageContentForPath fits, from the thumbnail's size the read will give.
    return PKWFittedSizeForImageSize(PKWSize{float(thumbnail->width()), float(thumbnail->height())},
                                     longestSide);
}

PKWPictureContent PKWPDFContentForPath(const QString &path, int longestSide)
{
    std::optional<PKWPDFDocument> document =
        PKWIsRegularFile(path) ? PKWLoadPDFDocument(path) : std::nullopt;
    if (!document) {
        return PKWPictureContent::failed("Peekwell: PDFを読み込めませんでした: %@");
    }
    if (!document->firstPage) {
        return PKWPictureContent::failed("Peekwell: PDFにページがありません: %@");
    }
    // The size comes from the unturned media box; its origin and the rotation play no part.
    const PKWPageBoxes &boxes = *document->firstPage;
    const PKWSize size =
        PKWFittedSizeForImageSize(PKWSize{boxes.mediaWidth, boxes.mediaHeight}, longestSide);
    PKWPictureContent content;
    content.pdfDocument = std::move(document);
    content.size = size;
    return content;
}
