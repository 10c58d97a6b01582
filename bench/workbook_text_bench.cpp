// SPDX-License-Identifier: MIT
// The workbook reader on a 1 MiB sheet, against unzip extracting that member through
// PKWRunTool, in the same run: reading the sheet's cells should cost at most half the
// extraction. Also the reader over the whole sheet (no text budget), and the whole preview's
// read through unzip (the listing and one run per member).
#include "platform/BuildConfig.h"
#include "recording_reporter.h"
#include "text/OfficeDocuments.h"
#include "text/TextContent.h"
#include "text/ToolRunner.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace {

constexpr std::uint32_t kOutputCap = 1048576;
const QString kSheet = QStringLiteral("xl/worksheets/sheet1.xml");

// Members held in memory, as unzip would give them.
class MemoryPackage final : public PKWPackageMembers {
public:
    explicit MemoryPackage(QHash<QString, QByteArray> members) : _members(std::move(members))
    {
        _names = _members.keys();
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

QHash<QString, QByteArray> gMembers;
QString gPackagePath;

// A sheet as a spreadsheet application writes it: styled cells with references, shared
// strings, numbers, dates and formulas with their cached results; up to just under 1 MiB.
QHash<QString, QByteArray> workbookMembers()
{
    const QByteArray ns =
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships\"";
    QHash<QString, QByteArray> members;
    members.insert(QStringLiteral("xl/workbook.xml"),
                   "<workbook " + ns +
                       "><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                       "</sheets></workbook>");
    members.insert(QStringLiteral("xl/_rels/workbook.xml.rels"),
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "relationships\"><Relationship Id=\"rId1\" Type=\"http://x/worksheet\" "
                   "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                   "Type=\"http://x/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship "
                   "Id=\"rId3\" Type=\"http://x/styles\" Target=\"styles.xml\"/></Relationships>");
    QByteArray strings = "<sst " + ns + ">";
    for (int i = 0; i < 500; ++i) {
        strings += "<si><t>Customer " + QByteArray::number(i) + " 東京支店</t></si>";
    }
    members.insert(QStringLiteral("xl/sharedStrings.xml"), strings + "</sst>");
    members.insert(QStringLiteral("xl/styles.xml"),
                   "<styleSheet " + ns +
                       "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
                       "<xf numFmtId=\"4\"/></cellXfs></styleSheet>");
    QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet " + ns +
        "><sheetData>";
    const QByteArray tail = "</sheetData></worksheet>";
    for (int r = 1; sheet.size() + 400 + tail.size() < qsizetype(kOutputCap); ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\" spans=\"1:5\"><c r=\"A" + n + "\" t=\"s\"><v>" +
                 QByteArray::number(r % 500) + "</v></c><c r=\"B" + n + "\" s=\"1\"><v>" +
                 QByteArray::number(45000 + r % 3000) + "</v></c><c r=\"C" + n + "\" s=\"2\"><v>" +
                 QByteArray::number(r * 1.25, 'g', 17) + "</v></c><c r=\"D" + n + "\"><f>C" + n +
                 "*2</f><v>" + QByteArray::number(r * 2.5, 'g', 17) + "</v></c><c r=\"E" + n +
                 "\" t=\"b\"><v>" + QByteArray::number(r % 2) + "</v></c></row>";
    }
    members.insert(kSheet, sheet + tail);
    return members;
}

void BM_UnzipExtractsTheSheet(benchmark::State &state)
{
    const QStringList arguments = {QStringLiteral("-p"), gPackagePath, kSheet};
    for (auto _ : state) {
        std::optional<QString> xml =
            PKWRunTool(QStringLiteral(PEEKWELL_UNZIP_PATH), arguments, kOutputCap);
        if (!xml || xml->toUtf8() != gMembers.value(kSheet)) {
            state.SkipWithError("unzip did not answer the sheet");
            return;
        }
        benchmark::DoNotOptimize(xml);
    }
}

// The reader as a preview runs it: it stops once the text passes the preview's budget.
void BM_SheetText(benchmark::State &state)
{
    MemoryPackage package(gMembers);
    for (auto _ : state) {
        QString text = PKWWorkbookText(package);
        if (text.size() <= kPKWTextPreviewMaxBytes) {
            state.SkipWithError("the sheet's text is shorter than the budget");
            return;
        }
        benchmark::DoNotOptimize(text);
    }
}

// Every cell of the sheet, with no budget: what the reader costs per megabyte.
void BM_SheetTextWhole(benchmark::State &state)
{
    MemoryPackage package(gMembers);
    for (auto _ : state) {
        QString text = PKWWorkbookText(package, std::numeric_limits<qsizetype>::max() - 1);
        benchmark::DoNotOptimize(text);
    }
}

// The preview's whole read: the listing and the members through unzip, and the reader.
void BM_WorkbookThroughUnzip(benchmark::State &state)
{
    for (auto _ : state) {
        PKWTextContent content = PKWOfficeContentForPath(gPackagePath);
        if (!content.text) {
            state.SkipWithError("no text");
            return;
        }
        benchmark::DoNotOptimize(content);
    }
}

BENCHMARK(BM_UnzipExtractsTheSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetTextWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbookThroughUnzip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);  // the runner's wait turns an event loop
    benchmark::Initialize(&argc, argv);

    gMembers = workbookMembers();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    // The package is written by zip from the members laid out as files.
    for (auto it = gMembers.cbegin(); it != gMembers.cend(); ++it) {
        const QString file = dir.filePath(QStringLiteral("members/") + it.key());
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(*it) != it->size()) {
            return 1;
        }
    }
    gPackagePath = dir.filePath(QStringLiteral("book.xlsx"));
    QProcess zip;
    zip.setWorkingDirectory(dir.filePath(QStringLiteral("members")));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qrX"), gPackagePath, QStringLiteral(".")});
    if (!zip.waitForFinished() || zip.exitCode() != 0) {
        std::fprintf(stderr, "workbook_text_bench: zip failed (is it installed?)\n");
        return 1;
    }
    std::printf("%s: %lld bytes\n", qPrintable(kSheet),
                static_cast<long long>(gMembers.value(kSheet).size()));

    PKWBenchRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto peer = reporter.perIteration.find("BM_UnzipExtractsTheSheet");
    if (peer == reporter.perIteration.end() || peer->second <= 0) {
        return 0;
    }
    for (const char *name : {"BM_SheetText", "BM_SheetTextWhole", "BM_WorkbookThroughUnzip"}) {
        const auto ours = reporter.perIteration.find(name);
        if (ours != reporter.perIteration.end()) {
            std::printf("%s / BM_UnzipExtractsTheSheet = %.2f%s\n", name,
                        ours->second / peer->second,
                        std::string(name) == "BM_SheetText" ? " (target 0.50 or less)" : "");
        }
    }
    return 0;
}
