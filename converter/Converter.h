// SPDX-License-Identifier: MIT
// Chooses the reader for a document (by content first, extension second) and runs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pkw::converter {

enum class DocumentFormat { Unknown, HTML, RTF, RTFD, WebArchive, Word };

// The format of a file from its first bytes, or, when they say nothing, from its extension
// (lower case, without the dot). A folder is always RTFD.
DocumentFormat sniffDocumentFormat(std::string_view bytes, std::string_view extension,
                                   bool isFolder = false);

// True when the bytes begin as an HTML page does (a doctype, <html>, <head>, <body>…).
bool looksLikeHTML(std::string_view bytes);

struct Conversion {
    std::optional<std::string> text;  // UTF-8; empty when the document holds no text
    std::string error;                // why not, when text is absent
};

// Converts a document held in memory; `extension` only breaks ties the content leaves open.
Conversion convertDocumentBytes(std::string_view bytes, std::string_view extension);

// Converts the document at path: a regular file, or an RTFD folder. Never blocks on a FIFO or
// device, and refuses files larger than kMaxDocumentBytes.
Conversion convertDocumentAtPath(const std::string &path);

inline constexpr std::size_t kMaxDocumentBytes = 256u << 20;

// The most of an HTML page that is read: the start of a larger one (cut at a character) is read
// as the whole page. Only a page's first text can be shown, and the parser needs memory a few
// times what it reads.
inline constexpr std::size_t kMaxPageBytes = std::size_t{16} << 20;

}  // namespace pkw::converter
