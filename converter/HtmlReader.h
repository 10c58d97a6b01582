// SPDX-License-Identifier: MIT
// HTML to plain text: libxml2's recovering HTML parser (no network), laid out as a reader sees
// the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pkw::converter {

// The character set of a page: a byte order mark, then <meta charset> or http-equiv
// Content-Type in the first 8 KiB, then UTF-8 when the bytes are valid UTF-8, then Shift JIS or
// EUC-JP when the bytes read as Japanese, else windows-1252. Answers an iconv name.
const char *detectHTMLCharset(std::string_view bytes);

// The page's text in UTF-8, at most kMaxTextBytes of it, from its first kMaxPageBytes. A known
// charset (from a web archive) wins over what the page says; nullptr detects it. Answers nothing
// only when the parser builds no document at all.
std::optional<std::string> convertHTMLToText(std::string_view bytes, const char *charset = nullptr);

// Lays out an HTML page that is already UTF-8.
std::optional<std::string> convertUTF8HTMLToText(std::string_view utf8);

}  // namespace pkw::converter
