// SPDX-License-Identifier: MIT
// Fuzzes the converter's HTML reader, encoding detection included: the page read from memory,
// and the same page pulled a piece at a time, in pieces whose sizes the input's first two bytes
// choose. A page this small never fills the text's cap, so both readings must give the same
// text: any difference is a fault of the piecewise reading (a character cut between pieces, a
// fallback missed).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "converter/HtmlReader.h"

namespace {

struct MemoryPage {
    std::string_view rest;
    std::size_t pieceSize = 1;
};

long readPiece(void *context, char *buffer, std::size_t size)
{
    auto &page = *static_cast<MemoryPage *>(context);
    const std::size_t count = std::min({size, page.pieceSize, page.rest.size()});
    std::memcpy(buffer, page.rest.data(), count);
    page.rest.remove_prefix(count);
    return static_cast<long>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t headSize = data[0];
    const std::size_t pieceSize = std::size_t{data[1]} + 1;
    const std::string_view bytes(reinterpret_cast<const char *>(data + 2), size - 2);

    const auto whole = pkw::converter::convertHTMLToText(bytes);
    const std::size_t head = std::min(headSize, bytes.size());
    MemoryPage page{bytes.substr(head), pieceSize};
    const pkw::converter::PageSource source{bytes.substr(0, head), readPiece, &page};
    bool readFailed = false;
    const auto pieces = pkw::converter::convertHTMLPageToText(source, readFailed);
    if (readFailed || whole != pieces) {
        std::abort();
    }
    return 0;
}
