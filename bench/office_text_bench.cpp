// SPDX-License-Identifier: MIT
// The Office text rules on a 1 MiB word/document.xml, against unzip extracting that member
// through PKWRunTool, in the same run: the rules should cost at most half the extraction.
#include "platform/BuildConfig.h"
#include "recording_reporter.h"
#include "text/OfficeText.h"
#include "text/ToolRunner.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Builds a document in memory, packs it into a zip in a temporary directory and times two ways of
// handling the same text. main sets gPackagePath and gDocumentXML before it runs the benchmarks,
// which just read them: one has unzip extract the member and compares the answer with
// gDocumentXML, the other runs the text rules on that string. The reporter collects both times,
// and main prints the second over the first.
constexpr std::uint32_t kOutputCap = 1048576;
const QString kMember = QStringLiteral("word/document.xml");

QString gPackagePath;
QString gDocumentXML;

// Paragraphs as a word processor writes them: properties, several runs, a tab, a break,
// entities and Japanese text; repeated up to just under 1 MiB.
QByteArray wordDocumentXML()
{
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>";
    const QByteArray paragraph =
        "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:bidi w:val=\"0\"/><w:jc w:val=\"left\"/>"
        "<w:rPr></w:rPr></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Quarterly figures</w:t></w:r>"
        "<w:r><w:rPr></w:rPr><w:tab/><w:t xml:space=\"preserve\">rose by 4 % &amp; costs "
        "fell &lt;slightly&gt;, as &quot;planned&quot;.</w:t><w:br/><w:t>売上は前年比で増加"
        "しました。</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r>"
        "<w:rPr></w:rPr></w:r></w:p>";
    const QByteArray tail =
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"
        "</w:body></w:document>";
    QByteArray xml = head;
    // Counting the tail here keeps the finished document strictly below kOutputCap, the cap the
    // unzip run is given.
    while (xml.size() + paragraph.size() + tail.size() < qsizetype(kOutputCap)) {
        xml += paragraph;
    }
    return xml + tail;
}

void appendU16(QByteArray &bytes, std::uint16_t value)
{
    bytes.append(static_cast<char>(value & 0xff)).append(static_cast<char>(value >> 8));
}

void appendU32(QByteArray &bytes, std::uint32_t value)
{
    // Low half first, as zip is little-endian: 0x04034b50 becomes the bytes 50 4b 03 04.
    appendU16(bytes, static_cast<std::uint16_t>(value & 0xffff));
    appendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// A zip archive of one deflated member, as an office suite would store it.
QByteArray zipWithDeflatedMember(const QByteArray &name, const QByteArray &data)
{
    z_stream stream{};
    // Negative window bits give a raw deflate stream, without the zlib header and trailer that a
    // zip member must not have.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings above, so it comes after the init; a buffer this large
    // lets one Z_FINISH call complete the stream.
    QByteArray compressed(static_cast<qsizetype>(deflateBound(&stream, data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    deflate(&stream, Z_FINISH);
    compressed.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    // Zip wants the checksum of the uncompressed bytes.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.constData()), data.size()));

    QByteArray local, central;
    // Both headers share the middle fields; the central one adds a version before them and
    // attributes and an offset after. Without the name that makes 30 bytes for the local header
    // and 46 for the central one.
    for (QByteArray *header : {&local, &central}) {
        const bool isCentral = header == &central;
        appendU32(*header, isCentral ? 0x02014b50 : 0x04034b50);
        if (isCentral) {
            appendU16(*header, 20);
        }
        // Date 0x21 is 1 January 1980: year 0, month 1, day 1.
        for (std::uint16_t field : {20, 0, 8, 0, 0x21}) {  // version, flags, method, time, date
            appendU16(*header, field);
        }
        appendU32(*header, crc);
        appendU32(*header, static_cast<std::uint32_t>(compressed.size()));
        appendU32(*header, static_cast<std::uint32_t>(data.size()));
        appendU16(*header, static_cast<std::uint16_t>(name.size()));
        appendU16(*header, 0);
        if (isCentral) {
            for (int i = 0; i < 3; ++i) {
                appendU16(*header, 0);  // comment, disk, internal attributes
            }
            appendU32(*header, 0);  // external attributes
            // Zero because the local header opens the archive; a second member would need its real
            // offset.
            appendU32(*header, 0);  // offset of the local header
        }
        header->append(name);
    }
    QByteArray archive = local + compressed;
    // Taken before the central directory is appended, since the end record must say where it
    // starts.
    const auto centralOffset = static_cast<std::uint32_t>(archive.size());
    archive += central;
    appendU32(archive, 0x06054b50);
    // Two disk numbers, then the entry count on this disk and in total.
    for (std::uint16_t field : {0, 0, 1, 1}) {
        appendU16(archive, field);
    }
    appendU32(archive, static_cast<std::uint32_t>(central.size()));
    appendU32(archive, centralOffset);
    appendU16(archive, 0);
    return archive;
}

void BM_UnzipExtractsTheMember(benchmark::State &state)
{
    const QStringList arguments = {QStringLiteral("-p"), gPackagePath, kMember};
    for (auto _ : state) {
        std::optional<QString> xml =
            PKWRunTool(QStringLiteral(PEEKWELL_UNZIP_PATH), arguments, kOutputCap);
        // A failed or differing answer ends the benchmark with an error; the reporter then stores
        // no time and main prints no ratio.
        if (!xml || *xml != gDocumentXML) {
            state.SkipWithError("unzip did not answer the member");
            return;
        }
        benchmark::DoNotOptimize(xml);
    }
    // The size is in UTF-8 bytes, as QString counts UTF-16 units and a Japanese character here is
    // one unit but three bytes.
    state.SetBytesProcessed(state.iterations() * gDocumentXML.toUtf8().size());
}

void BM_PlainTextRules(benchmark::State &state)
{
    for (auto _ : state) {
        QString text = PKWPlainTextFromOfficeXML(gDocumentXML);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * gDocumentXML.toUtf8().size());
}

// main looks both results up by these exact names, and its ratio needs both in the same unit.
BENCHMARK(BM_UnzipExtractsTheMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextRules)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);  // the runner's wait turns an event loop
    benchmark::Initialize(&argc, argv);

    const QByteArray xml = wordDocumentXML();
    gDocumentXML = QString::fromUtf8(xml);
    // The directory is deleted with this object, so it must outlive the benchmark runs.
    QTemporaryDir dir;
    gPackagePath = dir.filePath(QStringLiteral("sample.docx"));
    QFile package(gPackagePath);
    if (!dir.isValid() || !package.open(QIODevice::WriteOnly) ||
        package.write(zipWithDeflatedMember(kMember.toUtf8(), xml)) < 0) {
        return 1;
    }
    package.close();
    std::printf("word/document.xml: %lld bytes\n", static_cast<long long>(xml.size()));

    PKWBenchRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto peer = reporter.perIteration.find("BM_UnzipExtractsTheMember");
    const auto rules = reporter.perIteration.find("BM_PlainTextRules");
    // A benchmark filter or an error can leave either time out; the last test avoids dividing by
    // zero.
    if (peer != reporter.perIteration.end() && rules != reporter.perIteration.end() &&
        peer->second > 0) {
        // 3 ms against 10 ms prints 0.30; missing the target does not change the exit status.
        std::printf("BM_PlainTextRules / BM_UnzipExtractsTheMember = %.2f (target 0.50 or less)\n",
                    rules->second / peer->second);
    }
    return 0;
}
