// SPDX-License-Identifier: MIT
// Fuzzes the converter as a whole: format sniffing, then whichever reader the bytes choose. The
// first byte picks the extension that breaks ties.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/Converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr std::string_view kExtensions[] = {"html", "htm",        "rtf",
                                                       "doc",  "webarchive", "txt"};
    std::string_view extension = kExtensions[data[0] % std::size(kExtensions)];
    std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    (void)pkw::converter::convertDocumentBytes(bytes, extension);
    return 0;
}
