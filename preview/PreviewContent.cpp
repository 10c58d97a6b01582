// SPDX-License-Identifier: MIT
#include "preview/PreviewContent.h"

#include "graphics/PictureContent.h"
#include "graphics/PreviewView.h"
#include "platform/Log.h"
#include "preview/TextView.h"
#include "text/TextContent.h"

#include <QPlainTextEdit>

namespace {

std::optional<PKWPreviewContent> pictureView(PKWPictureContent content, const QString &path,
                                             PKWLogPort &log)
{
    if (!content.succeeded()) {
        log.writeLine(PKWFormatLogLine(content.failureLogFormat, path));
        return std::nullopt;
    }
    auto view = std::make_unique<PKWPreviewView>();
    view->resize(qRound(content.size.width), qRound(content.size.height));
    if (content.image) {
        view->setImage(std::move(content.image));
    } else {
        view->setPDFDocument(std::move(content.pdfDocument));
    }
    return PKWPreviewContent{std::move(view), content.size};
}

std::optional<PKWPreviewContent> textView(const PKWTextContent &content, const QString &path,
                                          PKWLogPort &log)
{
    if (!content.text) {
        log.writeLine(PKWFormatLogLine(content.failureLogFormat, path));
        return std::nullopt;
    }
    const PKWSize size = PKWTextWindowSizeForText(*content.text);
    return PKWPreviewContent{PKWMakeTextView(*content.text), size};
}

}  // namespace

std::optional<PKWPreviewContent> PKWPreviewContentForPath(const QString &path, PKWPreviewKind kind,
                                                          const QString &converterPath,
                                                          PKWLogPort &log)
{
    switch (kind) {
        case PKWKindImage: return pictureView(PKWImageContentForPath(path), path, log);
        case PKWKindPDF: return pictureView(PKWPDFContentForPath(path), path, log);
        case PKWKindRichDocument:
            return textView(PKWRichDocumentContentForPath(path, converterPath), path, log);
        case PKWKindOfficeZip: return textView(PKWOfficeContentForPath(path), path, log);
        case PKWKindText:
        case PKWKindNone:
        default: return textView(PKWTextContentForPath(path), path, log);
    }
}
