// SPDX-License-Identifier: MIT
// RTF to plain text: an own reader of groups and control words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pkw::converter {

// True when the bytes begin as an RTF document does ("{\rtf", after white space).
bool looksLikeRTF(std::string_view bytes);

// The document's body text in UTF-8: \'hh through the code page of the document (\ansicpg) or
// of the current font (\fcharset), \uN with its \ucN fallback skipped, paragraph, line, tab and
// table marks as line feeds and tabs, and the destinations that hold no body text (font and
// colour tables, style sheet, info, pictures, objects, headers, footers, footnotes, field
// instructions, every \* destination) left out. Answers nothing when the bytes are not RTF.
std::optional<std::string> convertRTFToText(std::string_view bytes);

}  // namespace pkw::converter
