// SPDX-License-Identifier: MIT
// The last touch every reader gives its text.
#pragma once

#include <string>

namespace pkw::converter {

// Drops white space at the end of each line and at the end of the text, and ends a text that is
// not empty with one line feed.
void finishText(std::string &text);

}  // namespace pkw::converter
