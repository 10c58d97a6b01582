// SPDX-License-Identifier: MIT
#include "preview/PreviewContent.h"

#include "graphics/PreviewView.h"
#include "platform/Log.h"
#include "preview/TextView.h"

#include <QPlainTextEdit>

namespace {

// Turns a file into a preview widget in two stages. PKWReadPreviewContent gathers plain data, a
// picture or a text, and makes no widget, so worker threads can run it; PKWPreviewContentFromRead
// then builds the view, which Qt allows only on the main thread. A failed read carries its log
// format along in the data, and the line is written when the view is asked for. For a picture
// whose size is known early, PKWEmptyPictureContent gives a blank view of that size, which
// PKWFillPictureView completes once the read ends.
std::optional<PKWPreviewContent> pictureView(PKWPictureContent content, const QString &path,
                                             PKWLogPort &log)
{
    if (!content.succeeded()) {
        log.writeLine(PKWFormatLogLine(content.failureLogFormat, path));
        return std::nullopt;
    }
    auto view = std::make_unique<PKWPreviewView>();
    // The widget takes whole pixels, while the returned size keeps its fractions: 640.4 makes a
    // view 640 wide.
    view->resize(qRound(content.size.width), qRound(content.size.height));
    // A picture that succeeded without an image is taken to hold a PDF document.
    if (content.image) {
        view->setImage(std::move(content.image));
    } else {
        view->setPDFDocument(std::move(content.pdfDocument));
    }
    return PKWPreviewContent{std::move(view), content.size};
}

std::optional<PKWPreviewContent> textView(const PKWTextContent &content, const QString &path,
                                          PKWLogPort &log, const PKWSettings &settings)
{
    // Asks whether a text was read at all, not whether it has characters.
    if (!content.text) {
        log.writeLine(PKWFormatLogLine(content.failureLogFormat, path));
        return std::nullopt;
    }
    const PKWSize size = PKWTextWindowSizeForText(*content.text, settings);
    return PKWPreviewContent{PKWMakeTextView(*content.text, settings), size};
}

}  // namespace

static_assert(kPKWDefaultImageLongestSide == kPKWThumbnailMaxPixelSize,
              "the picture window's default longer side is the thumbnail's");

// Fills either picture or text, never both, and later steps tell the case by which one is set.
// Only rich documents use converterPath, and only images and PDFs use imageLongestSide.
PKWReadContent PKWReadPreviewContent(const QString &path, PKWPreviewKind kind,
                                     const QString &converterPath, int imageLongestSide)
{
    PKWReadContent read;
    switch (kind) {
        case PKWKindImage: read.picture = PKWImageContentForPath(path, imageLongestSide); break;
        case PKWKindPDF: read.picture = PKWPDFContentForPath(path, imageLongestSide); break;
        case PKWKindRichDocument:
            read.text = PKWRichDocumentContentForPath(path, converterPath);
            break;
        case PKWKindOfficeZip: read.text = PKWOfficeContentForPath(path); break;
        case PKWKindText:
        case PKWKindNone:
        // Kinds without a reader of their own are read as text too, so the result is not left
        // empty.
        default: read.text = PKWTextContentForPath(path); break;
    }
    return read;
}

std::optional<PKWSize> PKWContentSizeBeforeRead(const QString &path, PKWPreviewKind kind,
                                                int imageLongestSide)
{
    // Other kinds, PDFs included, tell their size only with the finished read.
    if (kind != PKWKindImage) {
        return std::nullopt;
    }
    return PKWImageContentSizeBeforeDecode(path, imageLongestSide);
}

PKWPreviewContent PKWEmptyPictureContent(PKWSize size)
{
    auto view = std::make_unique<PKWPreviewView>();
    view->resize(qRound(size.width), qRound(size.height));
    return PKWPreviewContent{std::move(view), size};
}

// Puts a finished read into a view that already exists, and returns the read's own size, which the
// caller can compare with the one told earlier. On failure the view is left as it was and one line
// is logged.
std::optional<PKWSize> PKWFillPictureView(QWidget &view, PKWReadContent read, const QString &path,
                                          PKWLogPort &log)
{
    const char *failure = PKWReadFailureLogFormat(read);
    auto *pictureView = qobject_cast<PKWPreviewView *>(&view);
    // A PDF's read has no image, so it would end here as a failed load, as would a view of another
    // class.
    if (failure || !read.picture || !read.picture->image || !pictureView) {
        // A picture's read names its failure; the rest cannot happen, and are failed loads.
        log.writeLine(PKWFormatLogLine(failure ? failure : kPKWImageReadFailureLogFormat, path));
        return std::nullopt;
    }
    pictureView->setImage(std::move(read.picture->image));
    return read.picture->size;
}

const char *PKWReadFailureLogFormat(const PKWReadContent &read)
{
    if (read.picture) {
        return read.picture->failureLogFormat;
    }
    // Null stands for no failure, and also for a read that holds neither a picture nor a text.
    return read.text && !read.text->text ? read.text->failureLogFormat : nullptr;
}

std::optional<PKWPreviewContent> PKWPreviewContentFromRead(PKWReadContent read, const QString &path,
                                                           PKWLogPort &log,
                                                           const PKWSettings &settings)
{
    if (read.picture) {
        // Moved, since the view takes over the image or document; the text below is only read.
        return pictureView(std::move(*read.picture), path, log);
    }
    if (!read.text) {
        return std::nullopt;  // never so: each kind reads a text or a picture
    }
    return textView(*read.text, path, log, settings);
}

std::optional<PKWPreviewContent> PKWPreviewContentForPath(const QString &path, PKWPreviewKind kind,
                                                          const QString &converterPath,
                                                          PKWLogPort &log,
                                                          const PKWSettings &settings)
{
    // Reads and builds in one call, so the calling thread waits for the whole read, a converter's
    // run included. It has to be the main thread, because a widget is made.
    return PKWPreviewContentFromRead(
        PKWReadPreviewContent(path, kind, converterPath, settings.imageLongestSide), path, log,
        settings);
}
