// SPDX-License-Identifier: MIT
// Fuzzes the converter's Word 97-2003 reader: the compound file container, the FIB and the
// piece table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/WordReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::string error;
    (void)pkw::converter::convertWordToText(bytes, error);
    return 0;
}
