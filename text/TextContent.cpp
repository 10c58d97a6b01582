// SPDX-License-Identifier: MIT
// The plain text preview's content.
#include "text/TextContent.h"

#include "classify/FilePrefix.h"
#include "text/TextDecoding.h"
#include "text/TextLimits.h"
#include "text/UserText.h"

QString PKWTextPlaceholder()
{
    return PKWText("(could not read this file as text  /  テキストとして読み込めませんでした)");
}

PKWTextContent PKWTextContentForPath(const QString &path)
{
    const std::optional<QByteArray> bytes = PKWReadFilePrefix(path, kPKWTextPreviewMaxBytes);
    if (!bytes) {
        return PKWTextContent::failed("Peekwell: テキストファイルを開けませんでした: %@");
    }
    // A file that fills the read may go on: its last character may be cut in two.
    std::optional<QString> text =
        bytes->size() == kPKWTextPreviewMaxBytes ? PKWDecodeCutText(*bytes) : PKWDecodeText(*bytes);
    return PKWTextContent::shown(text ? std::move(*text) : PKWTextPlaceholder());
}
