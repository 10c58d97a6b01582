// SPDX-License-Identifier: MIT
// Fuzzes the converter's HTML reader, encoding detection included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/HtmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)pkw::converter::convertHTMLToText(bytes);
    return 0;
}
