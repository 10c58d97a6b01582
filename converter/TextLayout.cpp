// SPDX-License-Identifier: MIT
#include "converter/TextLayout.h"

namespace pkw::converter {

void finishText(std::string &text)
{
    std::string out;
    out.reserve(text.size() + 1);
    size_t pendingBlanks = 0;  // spaces and tabs not yet known to be inside a line
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            ++pendingBlanks;
            continue;
        }
        if (c == '\n') {
            pendingBlanks = 0;
            out.push_back('\n');
            continue;
        }
        if (pendingBlanks > 0)
            out.append(text, i - pendingBlanks, pendingBlanks);
        pendingBlanks = 0;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Leading blank lines say nothing either.
    size_t first = out.find_first_not_of('\n');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    out.erase(0, first);
    out.push_back('\n');
    text = std::move(out);
}

}  // namespace pkw::converter
