// SPDX-License-Identifier: MIT
// Word 97-2003 (.doc) to plain text: the compound file, the FIB, the piece table of the table
// stream, 8-bit and Unicode pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pkw::converter {

// The main document's text in UTF-8: paragraph, cell, line and page marks as line feeds, field
// instructions dropped and field results kept. Word 6/95 files and encrypted ones fail. On
// failure answers nothing and says why in `error`.
std::optional<std::string> convertWordToText(std::string_view bytes, std::string &error);

}  // namespace pkw::converter
