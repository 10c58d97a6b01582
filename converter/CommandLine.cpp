// SPDX-License-Identifier: MIT
#include "converter/CommandLine.h"

namespace pkw::converter {

// Checks the three fixed words, then the count: five arguments need "--" and accept "-a.doc" as
// the path, four refuse it; an empty path always gives nothing.
std::optional<std::string> documentPathFromArguments(const std::vector<std::string> &arguments)
{
    if (arguments.size() < 4 || arguments[0] != "-convert" || arguments[1] != "txt" ||
        arguments[2] != "-stdout") {
        return std::nullopt;
    }
    if (arguments.size() == 5 && arguments[3] == "--" && !arguments[4].empty()) {
        return arguments[4];
    }
    if (arguments.size() == 4 && !arguments[3].empty() && arguments[3][0] != '-') {
        return arguments[3];
    }
    return std::nullopt;
}

}  // namespace pkw::converter
