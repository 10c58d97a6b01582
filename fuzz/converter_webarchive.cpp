// SPDX-License-Identifier: MIT
// Fuzzes the converter's web archive reader (libplist's property list parser underneath).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/WebArchiveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::string error;
    (void)pkw::converter::convertWebArchiveToText(bytes, error);
    return 0;
}
