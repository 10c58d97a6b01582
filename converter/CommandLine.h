// SPDX-License-Identifier: MIT
// The converter's command line: textutil -convert txt -stdout [--] FILE
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pkw::converter {

inline constexpr const char *kUsageLine = "usage: textutil -convert txt -stdout [--] FILE";

// The document's path when the arguments (without the program name) are exactly the converter's
// command line; nothing otherwise. Without "--" the path may not begin with a hyphen.
std::optional<std::string> documentPathFromArguments(const std::vector<std::string> &arguments);

}  // namespace pkw::converter
