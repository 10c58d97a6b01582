// SPDX-License-Identifier: MIT
// Fuzzes the converter's RTF reader. Inputs that do not begin as RTF are made to, so the
// fuzzer spends its time inside the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!pkw::converter::looksLikeRTF(bytes))
        bytes.insert(0, "{\\rtf1 ");
    (void)pkw::converter::convertRTFToText(bytes);
    return 0;
}
