// SPDX-License-Identifier: MIT
#include "converter/TextLayout.h"

namespace pkw::converter {

bool cutText(std::string &text, std::size_t limit)
{
    if (text.size() <= limit)
        return false;
    size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the character they belong to.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return true;
}

void finishText(std::string &text)
{
    // Compacts in place: the text only ever shrinks.
    size_t write = 0;
    size_t blankStart = std::string::npos;  // first space or tab not yet known to be inside a line
    const size_t size = text.size();
    for (size_t read = 0; read < size; ++read) {
        char c = text[read];
        if (c == ' ' || c == '\t') {
            if (blankStart == std::string::npos)
                blankStart = read;
            continue;
        }
        if (c != '\n' && blankStart != std::string::npos) {
            for (size_t i = blankStart; i < read; ++i) text[write++] = text[i];
        }
        blankStart = std::string::npos;
        text[write++] = c;
    }
    text.resize(write);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Leading blank lines say nothing either.
    size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(0, first);
    text.push_back('\n');
}

}  // namespace pkw::converter
