// SPDX-License-Identifier: MIT
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"
#include "text/TextContent.h"
#include "text/ToolRunner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStringEncoder>

// Failures print the texts, not their UTF-16 units.
void PrintTo(const QString &string, std::ostream *os)
{
    *os << '"' << string.toStdString() << '"';
}

namespace {

// A small zip writer for packages no office suite would write.
class PKWZipWriter {
public:
    void addStored(const QString &name, const QByteArray &data)
    {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(data.constData()), data.size()));
        addEntry(name, /*method=*/0, crc, data, static_cast<std::uint32_t>(data.size()));
    }

    // A deflated member of prefix, then fillerCount times 1 MiB of spaces, then suffix: a member
    // that inflates to gigabytes from a few megabytes. Each piece is compressed after a full
    // flush, which makes it independent of what came before, so the filler's compressed form is
    // made once and repeated.
    void addDeflatedFiller(const QString &name, const QByteArray &prefix, int fillerMiB,
                           const QByteArray &suffix)
    {
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        auto compress = [&stream](const QByteArray &bytes, int flush) {
            QByteArray compressed;
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
            stream.avail_in = static_cast<uInt>(bytes.size());
            char out[65536];
            do {
                stream.next_out = reinterpret_cast<Bytef *>(out);
                stream.avail_out = sizeof out;
                deflate(&stream, flush);
                compressed.append(out, static_cast<qsizetype>(sizeof out - stream.avail_out));
            } while (stream.avail_out == 0);
            return compressed;
        };
        const QByteArray filler(1 << 20, ' ');
        QByteArray compressed = compress(prefix, Z_FULL_FLUSH);
        const QByteArray compressedFiller = compress(filler, Z_FULL_FLUSH);
        compressed.append(compressedFiller.repeated(fillerMiB));
        compressed.append(compress(suffix, Z_FINISH));
        deflateEnd(&stream);

        auto crcOf = [](uLong crc, const QByteArray &bytes) {
            return crc32(crc, reinterpret_cast<const Bytef *>(bytes.constData()), bytes.size());
        };
        const uLong fillerCrc = crcOf(0, filler);
        uLong crc = crcOf(0, prefix);
        for (int i = 0; i < fillerMiB; ++i) {
            crc = crc32_combine(crc, fillerCrc, filler.size());
        }
        crc = crcOf(crc, suffix);
        const qint64 size = prefix.size() + qint64(fillerMiB) * filler.size() + suffix.size();
        addEntry(name, /*method=*/8, static_cast<std::uint32_t>(crc), compressed,
                 static_cast<std::uint32_t>(size));
    }

    QByteArray finish() const
    {
        QByteArray archive = _local;
        archive.append(_central);
        appendU32(archive, 0x06054b50);
        appendU16(archive, 0);
        appendU16(archive, 0);
        appendU16(archive, _count);
        appendU16(archive, _count);
        appendU32(archive, static_cast<std::uint32_t>(_central.size()));
        appendU32(archive, static_cast<std::uint32_t>(_local.size()));
        appendU16(archive, 0);
        return archive;
    }

private:
    static void appendU16(QByteArray &bytes, std::uint16_t value)
    {
        bytes.append(static_cast<char>(value & 0xff)).append(static_cast<char>(value >> 8));
    }
    static void appendU32(QByteArray &bytes, std::uint32_t value)
    {
        appendU16(bytes, static_cast<std::uint16_t>(value & 0xffff));
        appendU16(bytes, static_cast<std::uint16_t>(value >> 16));
    }

    void addEntry(const QString &name, std::uint16_t method, std::uint32_t crc,
                  const QByteArray &data, std::uint32_t size)
    {
        const QByteArray encodedName = name.toUtf8();
        const auto offset = static_cast<std::uint32_t>(_local.size());
        for (QByteArray *header : {&_local, &_central}) {
            const bool central = header == &_central;
            appendU32(*header, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                appendU16(*header, 20);  // made by
            }
            appendU16(*header, 20);  // needed to extract
            appendU16(*header, 0);   // flags
            appendU16(*header, method);
            appendU16(*header, 0);     // time
            appendU16(*header, 0x21);  // date: 1980-01-01
            appendU32(*header, crc);
            appendU32(*header, static_cast<std::uint32_t>(data.size()));
            appendU32(*header, size);
            appendU16(*header, static_cast<std::uint16_t>(encodedName.size()));
            appendU16(*header, 0);  // extra field
            if (central) {
                appendU16(*header, 0);  // comment
                appendU16(*header, 0);  // disk
                appendU16(*header, 0);  // internal attributes
                appendU32(*header, 0);  // external attributes
                appendU32(*header, offset);
            }
            header->append(encodedName);
        }
        _local.append(data);
        ++_count;
    }

    QByteArray _local;
    QByteArray _central;
    std::uint16_t _count = 0;
};

QByteArray zipWithMember(const QString &name, const QByteArray &data)
{
    PKWZipWriter zip;
    zip.addStored(name, data);
    return zip.finish();
}

QByteArray fixtureBytes(const QString &name)
{
    QFile file(PKWFixturePath(QStringLiteral("office/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char kExtractionFailedFormat[] = "Peekwell: 本文を取り出せませんでした: %@";
const QString kExtractionFailed = QString::fromUtf8("Peekwell: 本文を取り出せませんでした: ");

class OfficeContentTest : public ::testing::Test {
protected:
    // The text the reader answers for the package at path, or nothing; a failure must answer
    // the extraction failure's log format, and a success none.
    static std::optional<QString> extract(const QString &path)
    {
        const PKWTextContent content = PKWOfficeContentForPath(path);
        if (!content.text) {
            EXPECT_STREQ(content.failureLogFormat, kExtractionFailedFormat) << path.toStdString();
            return std::nullopt;
        }
        EXPECT_EQ(content.failureLogFormat, nullptr) << path.toStdString();
        return content.text;
    }

    QString shownText() const
    {
        auto *view = preview.installed<QPlainTextEdit>();
        return view ? view->toPlainText() : QString();
    }

    PKWScratchDir dir;
    PKWPreviewHarness preview;
};

TEST_F(OfficeContentTest, PackagesWrittenByAnOfficeSuiteShowTheirText)
{
    struct Case {
        const char *fixture;
        std::string text;
    };
    const Case cases[] = {
        // Word keeps its tab and line break; three empty paragraphs collapse to one blank line.
        {"letter.docx",
         "Quarterly letter\nColumns: left\tright, then a\nsecond line.\n\n"
         "Symbols: <b> & \"quoted\" 'apostrophe' &lt;\n日本語の段落です。"},
        // OpenDocument's tab markup is not a separator, and its empty paragraphs are single
        // empty elements.
        {"letter.odt",
         "Quarterly letter\nColumns: leftright, then a\nsecond line.\n"
         "Symbols: <b> & \"quoted\" 'apostrophe' &lt;\n日本語の段落です。"},
        // A slide's text runs, a paragraph a line; a blank line between slides.
        {"slides.pptx",
         "First slide\nAgenda point A\nAgenda point B\n\nSecond slide\nCosts & benefits\n\n"
         "第三のスライド"},
        {"slides.odp",
         "First slide\nAgenda point A\nAgenda point B\nSecond slide\nCosts & benefits\n"
         "第三のスライド"},
        // The sheet's name, then its rows of tab-separated cells, numbers among them.
        {"sheet.xlsx",
         "sheet\nName\tQuantity\tNote\nApple\t3\tcrisp & sweet\nPear\t5\t<ripe>\n"
         "梨\t7\t日本語"},
        {"sheet.ods",
         "sheet\nName\tQuantity\tNote\nApple\t3\tcrisp & sweet\nPear\t5\t<ripe>\n"
         "梨\t7\t日本語"},
    };
    for (const Case &c : cases) {
        const QString path = PKWFixturePath(QStringLiteral("office/") + c.fixture);
        const QString text = QString::fromStdString(c.text);
        EXPECT_EQ(extract(path), text) << c.fixture;
        // Shown, the window holds that text under the package's name.
        ASSERT_TRUE(preview.show(path, PKWKindOfficeZip)) << c.fixture;
        EXPECT_EQ(shownText(), text) << c.fixture;
        EXPECT_EQ(preview.controller.window()->windowTitle(), QString::fromUtf8(c.fixture));
        EXPECT_TRUE(preview.log.lines.isEmpty()) << preview.log.lines.join('\n').toStdString();
    }
}

TEST_F(OfficeContentTest, PathsUnzipCouldMisreadStillOpenTheirOwnPackage)
{
    // unzip reads its archive argument as a pattern; each name sits beside a package the
    // pattern would match instead.
    const QByteArray letter = fixtureBytes("letter.docx");
    const QByteArray decoy = zipWithMember("word/document.xml", "<w:p><w:t>decoy</w:t></w:p>");
    ASSERT_FALSE(letter.isEmpty());
    struct Case {
        const char *name;
        const char *decoy;
    };
    const Case cases[] = {
        {"LETTER.DOCX", nullptr},      {"notes [v].docx", "notes v.docx"},
        {"a*.docx", "ab.docx"},        {"q?.docx", "qx.docx"},
        {"back\\slash.docx", nullptr}, {"-o 'quoted' \"double\".docx", nullptr},
    };
    for (const Case &c : cases) {
        if (c.decoy) {
            dir.write(QString::fromUtf8(c.decoy), decoy);
        }
        const QString path = dir.write(QString::fromUtf8(c.name), letter);
        const std::optional<QString> text = extract(path);
        ASSERT_TRUE(text) << c.name;
        EXPECT_TRUE(text->startsWith(QStringLiteral("Quarterly letter\n"))) << c.name;
        EXPECT_FALSE(text->contains(QStringLiteral("decoy"))) << c.name;
    }
    // A folder whose name is a pattern is taken as it is, too.
    ASSERT_TRUE(QDir(dir.root()).mkdir(QStringLiteral("[x]")));
    ASSERT_TRUE(QDir(dir.root()).mkdir(QStringLiteral("x")));
    dir.write(QStringLiteral("x/in.docx"), decoy);
    const std::optional<QString> text = extract(dir.write(QStringLiteral("[x]/in.docx"), letter));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(QStringLiteral("Quarterly letter\n")));
}

// Hand-written packages (sources/tables.py) with what each reader must get right.
TEST_F(OfficeContentTest, WorkbooksAndPresentationsReadInTheirOwnOrder)
{
    struct Case {
        const char *fixture;
        std::string text;
    };
    const Case cases[] = {
        // Sheets in workbook order under their names; shared strings without their phonetic
        // guide, numbers as shown, dates by the cell's format, cached formula results; an empty
        // row keeps its place, empty cells and rows at the ends leave nothing.
        {"book.xlsx",
         "Summary\n東京\t<ok>\n\n"
         "Data\nItem\tValue\tWhen\tDone\n"
         "Pi (rounded)\t3.14\t2026-01-01\tTRUE\n"
         "inline & kept\t42\t2026-01-01 12:00\tFALSE\n"
         "Total sum\t45.14\t12.50%\t#DIV/0!\n\n"
         "\tinline & kept!\t\t1,234,567.50"},
        // The shown text of each cell, repeated cells and rows repeated, a merged cell's covered
        // part empty, the annotation left out, the table with no value left out.
        {"book.ods",
         "Prices\nItem\tPrice\nTwo   spaces, a span second line\t1,234.50\n"
         "\t\tx\tx\n\t\tx\tx\n01/01/26\t\tafter merge\n\nNotes\n日本語"},
        // Slides in the presentation's order, only the text runs' text: no table style id, no
        // layout's text.
        {"deck.pptx",
         "First\n東京 & 大阪\n\nSecond\nLine with two runs\nCell one\nCell two\n\n"
         "Third\nbroken\nline3"},
    };
    for (const Case &c : cases) {
        const QString path = PKWFixturePath(QStringLiteral("office/") + c.fixture);
        EXPECT_EQ(extract(path), QString::fromStdString(c.text)) << c.fixture;
    }
}

TEST_F(OfficeContentTest, SlidesWithoutAListComeInTheOrderOfTheirNumbers)
{
    // No presentation.xml: slide10 after slide2, whatever the archive's order.
    PKWZipWriter zip;
    zip.addStored("ppt/slides/slide10.xml", "<p:sld><a:p><a:t>tenth</a:t></a:p></p:sld>");
    zip.addStored("ppt/slides/slide2.xml", "<p:sld><a:p><a:t>second</a:t></a:p></p:sld>");
    zip.addStored("ppt/slides/_rels/slide1.xml.rels", "<Relationships>rels</Relationships>");
    zip.addStored("ppt/slides/slide1.xml", "<p:sld><a:p><a:t>first</a:t></a:p></p:sld>");
    zip.addStored("ppt/slideLayouts/slideLayout1.xml", "<a:p><a:t>layout</a:t></a:p>");
    EXPECT_EQ(extract(dir.write("deck.pptx", zip.finish())),
              QStringLiteral("first\n\nsecond\n\ntenth"));
}

TEST_F(OfficeContentTest, SheetsStopAtTheBudgetAndNamesAreReadLiterally)
{
    // A sheet of 100 000 rows: the text stops at 65536 units, the rows before it complete.
    QByteArray rows;
    for (int r = 1; r <= 100000; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" + QByteArray::number(r) +
                "</v></c><c t=\"inlineStr\"><is><t>row</t></is></c></row>";
    }
    PKWZipWriter big;
    big.addStored("xl/workbook.xml",
                  "<workbook><sheets><sheet name=\"S\" r:id=\"a\"/></sheets></workbook>");
    big.addStored("xl/_rels/workbook.xml.rels",
                  "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    big.addStored("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows.left(900000));
    const std::optional<QString> text = extract(dir.write("big.xlsx", big.finish()));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 65536);
    EXPECT_TRUE(text->startsWith(QStringLiteral("S\n1\trow\n2\trow\n")));

    // Runs of spaces claim far more than their bytes: the text still stops at the budget.
    const QByteArray spaces = QByteArray("<text:s text:c=\"1024\"/>").repeated(20000);
    const QString spacious =
        dir.write("spaces.ods", zipWithMember("content.xml",
                                              "<office:spreadsheet><table:table table:name=\"T\">"
                                              "<table:table-row><table:table-cell><text:p>a" +
                                                  spaces +
                                                  "b</text:p></table:table-cell>"
                                                  "</table:table-row></table:table>"));
    const std::optional<QString> spaced = extract(spacious);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->size(), 65536);
    EXPECT_TRUE(spaced->startsWith(QStringLiteral("T\na      ")));

    // A relationship whose target is a pattern or leaves the package names no member.
    PKWZipWriter odd;
    odd.addStored("xl/workbook.xml",
                  "<workbook><sheets><sheet name=\"A\" r:id=\"a\"/>"
                  "<sheet name=\"B\" r:id=\"b\"/></sheets></workbook>");
    odd.addStored("xl/_rels/workbook.xml.rels",
                  "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"s*.xml\"/>"
                  "<Relationship Id=\"b\" Type=\"x/worksheet\" Target=\"../../s1.xml\"/>"
                  "</Relationships>");
    odd.addStored("xl/s1.xml",
                  "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>hidden"
                  "</t></is></c></row></sheetData></worksheet>");
    EXPECT_EQ(extract(dir.write("odd.xlsx", odd.finish())), std::nullopt);
}

TEST_F(OfficeContentTest, WhatYieldsNoTextLogsOneLineAndLeavesTheWindowAlone)
{
    ASSERT_TRUE(preview.show(PKWFixturePath("office/sheet.xlsx"), PKWKindOfficeZip));
    const QPlainTextEdit *viewBefore = preview.installed<QPlainTextEdit>();
    const QString before = shownText();
    ASSERT_FALSE(before.isEmpty());

    struct Case {
        const char *name;
        QByteArray bytes;  // null: a checked-in fixture of that name
    };
    const Case cases[] = {
        {"encrypted.docx", {}},  // unzip cannot ask for the password: no prompt, no output
        {"nobody.docx", {}},
        {"noslides.pptx", {}},
        {"text.docx", "plain text, not a zip archive"},
        {"empty.odt", QByteArray("")},
        {"markup.docx",
         zipWithMember("word/document.xml", "<w:document><w:body><w:p/></w:body></w:document>")},
        {"blank.docx", zipWithMember("word/document.xml", "<w:p> </w:p>\n<w:p>\xc2\xa0\t</w:p>")},
        {"undecodable.docx", zipWithMember("word/document.xml", "<w:t>\x80\xff\xfe</w:t>")},
        {"megabyte-of-markup.odt",
         zipWithMember("content.xml", QByteArray("<text:p/>").repeated(116509))},
        {"wrong-member.xlsx", zipWithMember("xl/workbook.xml", "<t>not the shared strings</t>")},
        {"missing.docx", {}},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString path = !c.bytes.isNull()         ? dir.write(name, c.bytes)
                             : name == u"missing.docx" ? dir.path(name)
                                                       : PKWFixturePath("office/" + name);
        EXPECT_EQ(extract(path), std::nullopt) << c.name;
        EXPECT_FALSE(preview.show(path, PKWKindOfficeZip)) << c.name;
        EXPECT_EQ(preview.log.lines, QStringList(kExtractionFailed + path)) << c.name;
        EXPECT_EQ(preview.installed<QPlainTextEdit>(), viewBefore) << c.name;
        EXPECT_EQ(shownText(), before) << c.name;
    }
}

TEST_F(OfficeContentTest, WhatIsNoRegularFileFailsWithoutWaitingOnUnzip)
{
    // unzip would sit on a FIFO with no writer until the run's time bound.
    const QString fifo = dir.path("pipe.docx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.root()).mkdir(QStringLiteral("folder.docx")));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(extract(fifo), std::nullopt);
    EXPECT_EQ(extract(dir.path("folder.docx")), std::nullopt);
    EXPECT_EQ(extract(QStringLiteral("/dev/zero")), std::nullopt);
    EXPECT_LT(clock.elapsed(), kPKWToolRunTimeLimitMs / 2) << "the reader waited on its tool";
}

TEST_F(OfficeContentTest, TextEndingInsideAnUnclosedTagLosesTheRest)
{
    const QString path = dir.write(
        "cut.docx", zipWithMember("word/document.xml",
                                  "<w:p><w:t>kept</w:t></w:p><w:p><w:t>lost<w:r lost text"));
    EXPECT_EQ(extract(path), QStringLiteral("kept\nlost"));
}

TEST_F(OfficeContentTest, AMemberIsReadInItsEncodingAndOnlyOnce)
{
    const QString body = QString::fromUtf8(
        "<?xml version=\"1.0\"?><w:document><w:p><w:t>日本語 &#233;</w:t></w:p></w:document>");
    const QString shown = QString::fromUtf8("日本語 é");
    const auto utf16 = [&body](QStringConverter::Encoding encoding, bool withMark) {
        QStringEncoder encoder(encoding, withMark ? QStringConverter::Flag::WriteBom
                                                  : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(body));
    };
    PKWZipWriter twice;
    twice.addStored("word/document.xml", body.toUtf8());
    twice.addStored("word/document.xml",
                    "<?xml version=\"1.0\"?><w:document><w:t>second</w:t></w:document>");
    struct Case {
        const char *name;
        QByteArray package;
    };
    const Case cases[] = {
        {"utf-8", zipWithMember("word/document.xml", body.toUtf8())},
        {"utf-16, little-endian with its mark",
         zipWithMember("word/document.xml", utf16(QStringConverter::Utf16LE, true))},
        {"utf-16, big-endian with its mark",
         zipWithMember("word/document.xml", utf16(QStringConverter::Utf16BE, true))},
        {"utf-16, little-endian without a mark",
         zipWithMember("word/document.xml", utf16(QStringConverter::Utf16LE, false))},
        {"utf-16, big-endian without a mark",
         zipWithMember("word/document.xml", utf16(QStringConverter::Utf16BE, false))},
        {"the member named twice", twice.finish()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(extract(dir.write("member.docx", c.package)), shown) << c.name;
    }
}

TEST_F(OfficeContentTest, AtMost65536CharactersAreShown)
{
    const QByteArray exact(65536, 'x');
    const QString whole =
        dir.write("exact.docx", zipWithMember("word/document.xml", "<w:t>" + exact + "</w:t>"));
    EXPECT_EQ(extract(whole), QString::fromLatin1(exact));
    const QString cut =
        dir.write("cut.docx", zipWithMember("word/document.xml", "<w:t>" + exact + "y</w:t>"));
    EXPECT_EQ(extract(cut), QString::fromLatin1(exact));
    // The cap counts UTF-16 units: a character outside the BMP straddling it is left out
    // whole, never cut in half.
    const QByteArray units(65535, 'x');
    const QString straddle =
        dir.write("wide.docx",
                  zipWithMember("word/document.xml", "<w:t>" + units + "\xf0\x9f\x98\x80</w:t>"));
    EXPECT_EQ(extract(straddle), QString::fromLatin1(units));
    // 1.3 MB of Japanese: unzip is stopped at 1 MiB, inside a character, which is left out;
    // the rest reads as the UTF-8 it is.
    const QString a = QString::fromUtf8("あ");
    const QString japanese = dir.write(
        "japanese.docx",
        zipWithMember("word/document.xml", "<w:t>" + a.repeated(450000).toUtf8() + "</w:t>"));
    EXPECT_EQ(extract(japanese), a.repeated(65536));
}

TEST_F(OfficeContentTest, AMemberThatInflatesToGigabytesIsCutAtOneMebibyte)
{
    // Three gibibytes of spaces between the first paragraph and the last: the output cap stops
    // unzip long before the last one comes out.
    PKWZipWriter zip;
    zip.addDeflatedFiller("word/document.xml", "<w:p><w:t>boom</w:t></w:p>", /*fillerMiB=*/3072,
                          "<w:p><w:t>end</w:t></w:p>");
    const QString path = dir.write("bomb.docx", zip.finish());
    EXPECT_LT(QFileInfo(path).size(), 4 << 20);
    EXPECT_EQ(extract(path), QStringLiteral("boom"));
}

}  // namespace
