// SPDX-License-Identifier: MIT
// The Office text rules on any text: no crash, the fused passes agree with the plain sequence of
// passes, and the result keeps the rules' promises.
#include "tests/text/OfficeTextReference.h"
#include "text/OfficeText.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString xml =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = PKWPlainTextFromOfficeXML(xml);
    if (text != PKWPlainTextFromOfficeXMLByPasses(xml)) {
        std::abort();
    }
    const bool trimmed = text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace());
    if (text.size() > xml.size() || !trimmed || text.contains(QStringLiteral("\n\n\n"))) {
        std::abort();
    }
    (void)PKWOfficeMemberForPath(xml);
    return 0;
}
