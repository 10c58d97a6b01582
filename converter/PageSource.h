// SPDX-License-Identifier: MIT
// A web page read a piece at a time, as the HTML reader pulls it: the bytes read already, then
// the rest from a reader function. A plain struct of a view and a C function, so that it can
// cross into the HTML module unchanged (converter/MarkupReaders.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace pkw::converter {

// Puts at most `size` bytes of the page into `buffer` and answers how many; 0 at the end of the
// page, -1 when reading failed. It must not throw.
using PageRead = long (*)(void *context, char *buffer, std::size_t size);

struct PageSource {
    std::string_view head;    // the page's first bytes, read already
    PageRead read = nullptr;  // the rest; nullptr when `head` is the whole page
    void *context = nullptr;  // handed to `read`
};

}  // namespace pkw::converter
