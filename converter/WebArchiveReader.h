// SPDX-License-Identifier: MIT
// Web archives to plain text: a property list (binary or XML, read with libplist) whose main
// resource holds the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pkw::converter {

// True when the bytes begin as a binary property list does.
inline bool looksLikeBinaryPropertyList(std::string_view bytes)
{
    return bytes.starts_with("bplist00");
}

// The text of the archive's main resource: its data decoded by the resource's text-encoding
// name (detected as for a page when absent or unknown), then laid out as HTML, or taken as it
// is for a text/plain resource. On failure answers nothing and says why in `error`.
std::optional<std::string> convertWebArchiveToText(std::string_view bytes, std::string &error);

}  // namespace pkw::converter
