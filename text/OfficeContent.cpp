// SPDX-License-Identifier: MIT
// Office Open XML and OpenDocument packages: workbooks and presentations through their
// readers; Word documents and OpenDocument text (and presentations) as the text of their main
// XML member, extracted by unzip and reduced to plain text by the fixed string rules.
#include "classify/PathNames.h"
#include "platform/BuildConfig.h"
#include "platform/Process.h"
#include "text/OfficeDocuments.h"
#include "text/OfficePackage.h"
#include "text/OfficeText.h"
#include "text/TextContent.h"
#include "text/TextDecoding.h"
#include "text/TextLimits.h"
#include "text/ToolRunner.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

// The runner stops unzip once this much of its output has been read (a member may inflate to
// gigabytes); the text window shows at most kPKWTextPreviewMaxBytes characters of the result.
constexpr std::uint32_t kPKWOfficeOutputCap = kPKWOfficeMemberCapBytes;

// The member's XML as text. A member written in UTF-16 (a byte order mark, or an XML
// declaration in either byte order) is read as such; any other as the program's text files
// are: UTF-8, else Shift JIS. Output that filled the runner's cap was cut, perhaps inside a
// character.
std::optional<QString> xmlOfMember(const QByteArray &bytes, bool cut)
{
    std::optional<QStringConverter::Encoding> utf16;
    qsizetype skipped = 0;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith(QByteArrayView("<\0?\0", 4))) {
        utf16 = QStringConverter::Utf16LE;
        skipped = bytes.startsWith("\xff\xfe") ? 2 : 0;
    } else if (bytes.startsWith("\xfe\xff") || bytes.startsWith(QByteArrayView("\0<\0?", 4))) {
        utf16 = QStringConverter::Utf16BE;
        skipped = bytes.startsWith("\xfe\xff") ? 2 : 0;
    }
    if (!utf16) {
        return cut ? PKWDecodeCutText(bytes) : PKWDecodeText(bytes);
    }
    QByteArrayView units = QByteArrayView(bytes).sliced(skipped);
    if (cut) {
        units.truncate(units.size() & ~qsizetype{1});  // half a unit
    }
    QStringDecoder decoder(*utf16, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(units);
    if (cut && !text.isEmpty() && text.back().isHighSurrogate()) {
        text.chop(1);  // half a pair
    }
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// A package may name one member twice; unzip then writes both, one after the other. Only the
// first counts: the text is cut where a second XML document begins (with its byte order mark).
void keepFirstDocument(QString &xml)
{
    const qsizetype second = xml.indexOf(QLatin1String("<?xml"), 1);
    if (second < 0 || !xml.startsWith(QLatin1String("<?xml"))) {
        return;
    }
    xml.truncate(second > 0 && xml.at(second - 1) == QChar(0xfeff) ? second - 1 : second);
}

// The text of member by the fixed string rules.
std::optional<QString> textOfMember(const QString &path, const QString &member)
{
    std::optional<QString> text;
    // Only a regular file can be a package: unzip would wait on a FIFO until the run's time
    // bound, and a device is never read.
    if (QFileInfo(path).isFile()) {
        const PKWLiteralArchivePath archive(path);
        const std::optional<QByteArray> output = PKWRunProcessForOutput(
            QStringLiteral(PEEKWELL_UNZIP_PATH), {QStringLiteral("-p"), archive.path(), member},
            kPKWOfficeOutputCap, std::chrono::milliseconds(kPKWToolRunTimeLimitMs),
            kPKWToolAddressSpaceLimitBytes);
        std::optional<QString> xml;
        if (output && !output->isEmpty()) {
            xml = xmlOfMember(*output, output->size() >= qsizetype{kPKWOfficeOutputCap});
        }
        if (xml) {
            // Every slide of a presentation is a member of its own; any other package has one.
            if (!member.contains(u'*')) {
                keepFirstDocument(*xml);
            }
            text = PKWPlainTextFromOfficeXML(*xml);
        }
    }
    return text;
}

// Which reader a package's text comes from, by the lower-cased extension's prefix.
enum class PackageReader { Workbook, Spreadsheet, Presentation, TextRules };

PackageReader readerForPath(const QString &path)
{
    const QString extension = PKWPathExtension(path).toLower();
    if (extension.startsWith(QLatin1String("xls"))) {
        return PackageReader::Workbook;
    }
    if (extension == QLatin1String("ods") || extension == QLatin1String("ots")) {
        return PackageReader::Spreadsheet;
    }
    if (extension.startsWith(QLatin1String("ppt")) || extension.startsWith(QLatin1String("pps"))) {
        return PackageReader::Presentation;
    }
    return PackageReader::TextRules;
}

std::optional<QString> textOfTables(const QString &path, PackageReader reader)
{
    PKWUnzipPackage package(path);
    switch (reader) {
        case PackageReader::Workbook: return PKWWorkbookText(package);
        case PackageReader::Presentation: return PKWPresentationText(package);
        case PackageReader::Spreadsheet:
        default: {
            const std::optional<QByteArray> content = package.read(QStringLiteral("content.xml"));
            return content ? std::optional(PKWOpenDocumentSpreadsheetText(*content)) : std::nullopt;
        }
    }
}

}  // namespace

PKWTextContent PKWOfficeContentForPath(const QString &path)
{
    const PackageReader reader = readerForPath(path);
    std::optional<QString> text;
    if (reader != PackageReader::TextRules) {
        text = textOfTables(path, reader);
    } else {
        text = textOfMember(path, PKWOfficeMemberForPath(path));
    }
    if (!text || text->isEmpty()) {
        return PKWTextContent::failed("Peekwell: 本文を取り出せませんでした: %@");
    }
    PKWCutToUnits(*text, kPKWTextPreviewMaxBytes);
    return PKWTextContent::shown(std::move(*text));
}
