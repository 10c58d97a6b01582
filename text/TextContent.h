// SPDX-License-Identifier: MIT
// Text previews' content: the text of a plain text file, of a rich document through the
// document converter, or of an Office package. Each answers the text to show, or the log line
// that says why there is none; none of them makes a window.
#pragma once

#include <QString>
#include <optional>

struct PKWTextContent {
    // The text to show; nothing when the file cannot be shown.
    std::optional<QString> text;
    // When there is no text: the log line's format, "Peekwell: ...: %@", the path going in.
    const char *failureLogFormat = nullptr;

    static PKWTextContent shown(QString text) { return {std::move(text), nullptr}; }
    static PKWTextContent failed(const char *logFormat) { return {std::nullopt, logFormat}; }
};

// The text shown when a file decodes in none of the encodings PKWDecodeText tries.
QString PKWTextPlaceholder();

// The first kPKWTextPreviewMaxBytes bytes of the file, decoded as PKWDecodeText says (UTF-8,
// Shift JIS, EUC-JP, UTF-16 with a byte order mark), else
// shown as the placeholder. Fails only when the file cannot be opened or read.
PKWTextContent PKWTextContentForPath(const QString &path);

// A rich document (doc, rtf, rtfd, html, htm, webarchive) as the converter at converterPath
// turns it into text, cut to kPKWTextPreviewMaxBytes UTF-16 units. A document the converter
// gives nothing for is shown as plain text when it looks like text.
PKWTextContent PKWRichDocumentContentForPath(const QString &path, const QString &converterPath);

// The text of an Office Open XML or OpenDocument package's main member, cut to
// kPKWTextPreviewMaxBytes UTF-16 units.
PKWTextContent PKWOfficeContentForPath(const QString &path);
