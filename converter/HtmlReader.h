// SPDX-License-Identifier: MIT
// HTML to plain text: libxml2's recovering HTML parser (no network), laid out as a reader sees
// the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "converter/PageSource.h"

namespace pkw::converter {

// The character set of a page: a byte order mark, then <meta charset> or http-equiv
// Content-Type in the first 8 KiB, then UTF-8 when the bytes are valid UTF-8, then Shift JIS or
// EUC-JP when the bytes read as Japanese, else windows-1252. Answers an iconv name.
const char *detectHTMLCharset(std::string_view bytes);

// The page's text in UTF-8, at most kMaxTextBytes of it, from its first kMaxPageBytes. A known
// charset (from a web archive) wins over what the page says; nullptr detects it. Answers nothing
// only when the parser builds no document at all.
std::optional<std::string> convertHTMLToText(std::string_view bytes, const char *charset = nullptr);

// convertHTMLToText for a page pulled from its source a piece at a time, as far as its text
// needs: the page's charset by its byte order mark or <meta>, else UTF-8 while every byte read
// is valid UTF-8. A page in another charset, declared or found (at the first invalid byte read
// before the text is complete), is read whole to kMaxPageBytes and converted as from memory.
// So the text is convertHTMLToText's, but for a page whose text fills kMaxTextBytes and whose
// bytes past the part read are not UTF-8: that is read as UTF-8, which the part shown is.
// Answers nothing, with `readFailed` set, when the source failed.
std::optional<std::string> convertHTMLPageToText(const PageSource &source, bool &readFailed);

// Lays out an HTML page that is already UTF-8.
std::optional<std::string> convertUTF8HTMLToText(std::string_view utf8);

}  // namespace pkw::converter
