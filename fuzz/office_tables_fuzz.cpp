// SPDX-License-Identifier: MIT
// The workbook, spreadsheet and presentation readers and their XML scanner on any bytes: no
// crash, no hang, and the text never longer than its budget allows. The input's first byte
// picks the reader; the rest is split at the byte 0x01 into the members that reader asks for
// first.
#include "text/OfficeDocuments.h"
#include "text/TextLimits.h"
#include "text/XmlScanner.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzPackage final : public PKWPackageMembers {
public:
    FuzzPackage(const QStringList &names, const QList<QByteArray> &parts)
    {
        for (qsizetype i = 0; i < names.size() && i < parts.size(); ++i) {
            _members.insert(names.at(i), parts.at(i));
            _names.append(names.at(i));
        }
    }
    const QStringList &names() const override { return _names; }
    std::optional<QByteArray> read(const QString &name) override
    {
        const auto found = _members.constFind(name);
        return found == _members.cend() ? std::nullopt : std::optional(*found);
    }

private:
    QHash<QString, QByteArray> _members;
    QStringList _names;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1,
                           static_cast<qsizetype>(size - 1));
    const QList<QByteArray> members = bytes.split('\x01');
    // A small budget, so the cut at the budget is reached often.
    const qsizetype budget = 64 + data[0];
    QString text;
    switch (data[0] % 4) {
        case 0: {
            FuzzPackage package(
                {QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
                 QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/styles.xml"),
                 QStringLiteral("xl/worksheets/sheet1.xml")},
                members);
            text = PKWWorkbookText(package, budget);
            break;
        }
        case 1: text = PKWOpenDocumentSpreadsheetText(bytes, budget); break;
        case 2: {
            FuzzPackage package(
                {QStringLiteral("ppt/presentation.xml"),
                 QStringLiteral("ppt/_rels/presentation.xml.rels"),
                 QStringLiteral("ppt/slides/slide1.xml"), QStringLiteral("ppt/slides/slide2.xml")},
                members);
            text = PKWPresentationText(package, budget);
            break;
        }
        default: {
            PKWXmlScanner scanner(bytes);
            qsizetype tokens = 0;
            while (scanner.next() != PKWXmlScanner::EndOfDocument) {
                // Each token takes at least one byte of the input (an empty element's end
                // comes with its start).
                if (++tokens > 2 * bytes.size() + 2) {
                    std::abort();
                }
                if (scanner.isStartElement()) {
                    (void)scanner.attribute("id");
                    (void)scanner.attribute("id", /*withPrefix=*/true);
                }
            }
            break;
        }
    }
    if (text.size() > budget + 1) {
        std::abort();
    }
    return 0;
}
