// SPDX-License-Identifier: MIT
// Workbooks: Office Open XML spreadsheets and OpenDocument spreadsheets as rows of cells.
#include "text/OfficeDocuments.h"
#include "text/OfficeXml.h"

#include <QDate>
#include <QList>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// ---- Cells laid out in rows and columns -------------------------------------------------

// Writes values at their rows and columns. Separators are held back until a value follows
// them, so empty cells at the end of a row and empty rows at the end of a sheet leave nothing.
class PKWGridWriter {
public:
    // Keeps a reference to the budget, which must outlive the writer. Sheets written through one
    // writer draw on the same budget.
    explicit PKWGridWriter(PKWTextBudget &text) : _text(text) {}

    // A sheet begins: its name on a line of its own, after a blank line when one came before.
    void beginSheet(QStringView name)
    {
        // The name is only stored here and is written with the sheet's first value, so a sheet
        // without values leaves neither its name nor a blank line.
        _sheetName = name.toString();
        _nameWritten = false;
        _row = 0;
        _column = 0;
    }
    // The value of the cell at row and column (from 0), not before the last one written.
    void cell(qint64 row, qint64 column, QStringView value)
    {
        // Returns before the position moves, so the separators for a skipped cell are added with
        // the next value. With "a" at (0, 0), "b" at (0, 2) and "c" at (2, 1), the text is a, two
        // tabs, b, two newlines, one tab, c.
        if (value.isEmpty()) {
            return;
        }
        if (!_nameWritten) {
            if (!_text.text().isEmpty()) {
                // One newline ends the last line of the sheet before, the other makes the blank
                // line.
                _text.append(u'\n', 2);
            }
            _text.appendCell(_sheetName);
            _text.append(u'\n');
            _nameWritten = true;
        }
        // A new row starts counting columns from 0 again. The newline and tab counts are
        // differences from the last position, which is why cells must come in row order and,
        // within a row, in column order.
        if (row > _row) {
            _text.append(u'\n', row - _row);
            _row = row;
            _column = 0;
        }
        _text.append(u'\t', column - _column);
        _column = column;
        _text.appendCell(value);
    }
    bool full() const { return _text.full(); }

private:
    PKWTextBudget &_text;
    QString _sheetName;
    bool _nameWritten = false;
    qint64 _row = 0;
    qint64 _column = 0;
};

// ---- Number formats -----------------------------------------------------------------------

struct NumberFormat {
    enum Kind { General, Fixed, Percent, Date, Time, DateTime, Text };
    Kind kind = General;
    // shownNumber reads decimals for Fixed and Percent, grouping for Fixed alone, and seconds for
    // Time and DateTime. builtInFormat fills the members by position, so their order matters.
    int decimals = 0;
    bool grouping = false;
    bool seconds = true;
};

// The format a format code stands for: its first section, quoted text, escapes and brackets
// other than elapsed time left out.
NumberFormat formatOfCode(QStringView code)
{
    NumberFormat format;
    // Collects, in lower case, the characters that decide the kind. Quoted text has to stay out of
    // it: the D in "USD" would otherwise make a date of #,##0 "USD".
    QString bare;
    bool elapsedTime = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u';') {
            break;
        }
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            // A quote that is not closed takes the rest of the code with it: i moves to the end
            // and the loop stops. An unclosed bracket below does the same.
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;  // the next character is shown as it is, or is padding
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QStringView inside =
                code.sliced(i + 1, (close < 0 ? code.size() : close) - i - 1);
            // [h] or [mm] passes this test and marks elapsed time; [Red] fails it at the R and is
            // dropped without a trace.
            if (!inside.isEmpty() && std::all_of(inside.begin(), inside.end(), [](QChar d) {
                    return QStringLiteral("hHmMsS").contains(d);
                })) {
                elapsedTime = true;
            }
            i = close < 0 ? code.size() : close;
        } else {
            bare.append(c.toLower());
        }
    }
    if (bare == u"general" || bare.isEmpty()) {
        return format;
    }
    if (bare == u"@") {
        format.kind = NumberFormat::Text;
        return format;
    }
    // An m means months unless something else marks the code as a time, where it means minutes.
    // yyyy/m is a date and h:mm a time; [h]:mm leaves just :mm in bare, and elapsedTime keeps that
    // from being read as a date.
    const bool date =
        bare.contains(u'y') || bare.contains(u'd') ||
        (bare.contains(u'm') && !bare.contains(u'h') && !bare.contains(u's') && !elapsedTime);
    const bool time = elapsedTime || bare.contains(u'h') || bare.contains(u's');
    if (date || time) {
        format.kind = date && time ? NumberFormat::DateTime
                      : date       ? NumberFormat::Date
                                   : NumberFormat::Time;
        format.seconds = bare.contains(u's') || !time;
        return format;
    }
    if (bare.contains(u'e')) {
        return format;  // scientific: shown as a general number
    }
    const qsizetype point = bare.indexOf(u'.');
    if (point >= 0) {
        // Counts the digit places right after the point and stops at the first other character.
        // #,##0.00 gives 2 here and has its comma before the point, so 1234.5 is later shown as
        // 1,234.50.
        for (qsizetype i = point + 1; i < bare.size() && (bare[i] == u'0' || bare[i] == u'#');
             ++i) {
            ++format.decimals;
        }
    }
    format.grouping = bare.first(point < 0 ? bare.size() : point).contains(u',');
    // Percent is tested before the digit places because a code such as 0.0% has both. A code with
    // neither stays General.
    if (bare.contains(u'%')) {
        format.kind = NumberFormat::Percent;
    } else if (bare.contains(u'0') || bare.contains(u'#')) {
        format.kind = NumberFormat::Fixed;
    }
    return format;
}

// The built-in formats by id.
NumberFormat builtInFormat(int id)
{
    // An id without a case below keeps this default, General. The braced values are kind,
    // decimals, grouping and seconds; a case that sets the kind alone leaves no decimals, no
    // grouping and seconds shown.
    NumberFormat format;
    switch (id) {
        case 1: format.kind = NumberFormat::Fixed; break;
        case 2: format = {NumberFormat::Fixed, 2, false, true}; break;
        case 3:
        case 37:
        case 38: format = {NumberFormat::Fixed, 0, true, true}; break;
        case 4:
        case 39:
        case 40: format = {NumberFormat::Fixed, 2, true, true}; break;
        case 9: format.kind = NumberFormat::Percent; break;
        case 10: format = {NumberFormat::Percent, 2, false, true}; break;
        case 14:
        case 15:
        case 16:
        case 17:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 36:
        case 50:
        case 51:
        case 52:
        case 53:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58: format.kind = NumberFormat::Date; break;
        case 18:
        case 20:
        case 32:
        case 34: format = {NumberFormat::Time, 0, false, false}; break;
        case 19:
        case 21:
        case 33:
        case 35:
        case 45:
        case 46:
        case 47: format.kind = NumberFormat::Time; break;
        case 22: format = {NumberFormat::DateTime, 0, false, false}; break;
        case 49: format.kind = NumberFormat::Text; break;
        default: break;
    }
    return format;
}

// Expects a number in plain decimal notation, with an optional minus sign and no exponent.
QString groupedDigits(const QString &number)
{
    const qsizetype start = number.startsWith(u'-') ? 1 : 0;
    qsizetype end = number.indexOf(u'.');
    if (end < 0) {
        end = number.size();
    }
    QString grouped = number;
    // Works from the point leftwards, so an inserted comma does not shift the places still to
    // come. 1234567.89 gets commas at 4 and then at 1, giving 1,234,567.89. Stopping at start
    // keeps -123 from becoming -,123.
    for (qsizetype at = end - 3; at > start; at -= 3) {
        grouped.insert(at, u',');
    }
    return grouped;
}

QString generalNumber(double value)
{
    if (value == 0) {
        return QStringLiteral("0");  // also for -0
    }
    // Fifteen significant digits hide the rounding of binary fractions: 0.1 + 0.2 is shown as 0.3.
    // Large values take an exponent, as in 1e+20.
    return QString::number(value, 'g', 15);
}

// The date and time of a serial number: days since the workbook's epoch, with Lotus's
// 1900-02-29 (serial 60) in the 1900 system. No time zone: a cell's date is as it reads.
struct DateAndTime {
    QDate date;
    QTime time;
};

std::optional<DateAndTime> dateTimeOfSerial(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) {  // past 9999-12-31
        return std::nullopt;
    }
    auto days = static_cast<qint64>(std::floor(serial));
    // The fraction is the part of the day gone by, rounded to whole seconds: 0.5 gives 43200,
    // which is 12:00:00.
    auto seconds = static_cast<qint64>(std::llround((serial - std::floor(serial)) * 86400));
    // Rounding can reach a full day: a fraction of 0.999999 comes to 86399.91 seconds and rounds
    // to 86400. The day has to move on with it, since QTime would wrap to midnight and leave the
    // date one day behind.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    // The later epoch for serials below 61 makes up for the day that did not exist: 59 gives
    // 1900-02-28 and 61 gives 1900-03-01. Serial 60 has no real date and is also read as
    // 1900-03-01. The 1904 system has no such gap and counts from its own first day as 0.
    QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    if (!date1904 && days < 61) {
        epoch = QDate(1899, 12, 31);  // before the day that never was
    }
    return DateAndTime{epoch.addDays(days), QTime(0, 0).addSecs(static_cast<int>(seconds))};
}

// "2026-01-01", "12:30", "12:30:05".
QString isoDate(QDate date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return QString::fromLatin1(text);
}

QString isoTime(QTime time, bool seconds)
{
    // Room for the eight characters of hh:mm:ss and the terminating null.
    char text[9];
    if (seconds) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour(), time.minute(),
                      time.second());
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", time.hour(), time.minute());
    }
    return QString::fromLatin1(text);
}

// True when the number as stored is also how a general format shows it: a plain decimal of at
// most 15 significant digits, with no exponent and no zeros after its point to drop.
bool isShownAsStored(QByteArrayView raw)
{
    qsizetype at = raw.startsWith('-') ? 1 : 0;
    int digits = 0;
    bool point = false;
    // A lone 0 or a 0 before the point may lead, so 0 and 0.5 go on, while 007, .5, a lone minus
    // sign and empty input are refused.
    if (at >= raw.size() || raw[at] == '.' ||
        (raw[at] == '0' && raw.size() > at + 1 && raw[at + 1] != '.')) {
        return false;  // no digit first, or a leading zero
    }
    for (; at < raw.size(); ++at) {
        const char c = raw[at];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            // Counts zeros as well as other digits, so 0.5 counts as two.
            ++digits;
        } else {
            return false;
        }
    }
    // 12.50 and 12. are refused because their ends would be dropped by the general format. 1200
    // passes: without a point, its zeros are part of the value.
    return digits <= 15 && !(point && (raw.endsWith('0') || raw.endsWith('.'))) && raw != "-0";
}

QString shownNumber(QByteArrayView raw, const NumberFormat &format, bool date1904)
{
    // Takes the stored digits as they are and spares the way through a double. Other formats need
    // the numeric value and go on.
    if (format.kind == NumberFormat::General && isShownAsStored(raw)) {
        return QString::fromLatin1(raw);
    }
    bool ok = false;
    const double value = raw.toDouble(&ok);
    // What does not parse as a finite number is shown as stored rather than lost.
    if (!ok || !std::isfinite(value)) {
        return QString::fromUtf8(raw);
    }
    switch (format.kind) {
        case NumberFormat::Fixed: {
            const QString fixed = QString::number(value, 'f', format.decimals);
            return format.grouping ? groupedDigits(fixed) : fixed;
        }
        case NumberFormat::Percent:
            // The stored value is a fraction of one: 0.256 with no decimals is shown as 26%.
            return QString::number(value * 100, 'f', format.decimals) + u'%';
        case NumberFormat::Date:
        case NumberFormat::Time:
        case NumberFormat::DateTime: {
            const std::optional<DateAndTime> when = dateTimeOfSerial(value, date1904);
            // A value outside the range of dates, such as a negative one, is shown as a plain
            // number although its cell has a date format.
            if (!when) {
                return generalNumber(value);
            }
            const QString time = isoTime(when->time, format.seconds);
            const QString date = isoDate(when->date);
            return format.kind == NumberFormat::Date   ? date
                   : format.kind == NumberFormat::Time ? time
                                                       : date + u' ' + time;
        }
        // Uses the stored characters, not the double, so a text format does not round or reformat
        // them.
        case NumberFormat::Text: return QString::fromUtf8(raw);
        case NumberFormat::General:
        default: return generalNumber(value);
    }
}

// ---- Office Open XML workbooks --------------------------------------------------------------

// The text of the string item the reader is at (<si>, <is>): its text elements in order, the
// phonetic guides (<rPh>) left out. Leaves the reader at the item's end.
QString stringItem(PKWXmlScanner &reader)
{
    // A string with mixed formatting is split into runs, each with its own text element. Runs
    // holding "Pre" and "view" are joined here to "Preview" with nothing between them.
    QString text;
    int depth = 1;
    int phoneticDepth = 0;
    while (depth > 0 && !reader.atEnd()) {
        const PKWXmlScanner::Token token = reader.next();
        if (token == PKWXmlScanner::StartElement) {
            ++depth;
            const QByteArrayView name = reader.localName();
            if (name == "rPh" || name == "phoneticPr") {
                // Remembers the depth at which the guide began, and keeps the outermost one if
                // guides nest. Text is ignored until the element at that depth ends.
                phoneticDepth = phoneticDepth == 0 ? depth : phoneticDepth;
            } else if (name == "t" && phoneticDepth == 0) {
                text += reader.readElementText();
                // readElementText has already consumed the end of the text element, so the level
                // counted for it is taken back here.
                --depth;
            }
        } else if (token == PKWXmlScanner::EndElement) {
            if (depth == phoneticDepth) {
                phoneticDepth = 0;
            }
            --depth;
        } else if (token == PKWXmlScanner::EndOfDocument) {
            break;
        }
    }
    return text;
}

// Cells refer to these strings by position, so an item without text still takes its place in the
// list. A package without the member gives an empty list.
QList<QString> sharedStrings(PKWPackageMembers &package, const QString &member)
{
    QList<QString> strings;
    const std::optional<QByteArray> xml = package.read(member);
    if (!xml) {
        return strings;
    }
    PKWXmlScanner reader(*xml);
    while (reader.next() != PKWXmlScanner::EndOfDocument) {
        if (reader.isStartElement() && reader.localName() == "si") {
            strings.append(stringItem(reader));
        }
    }
    return strings;
}

// The number format of each cell style (the cellXfs list), in order.
std::vector<NumberFormat> cellFormats(PKWPackageMembers &package, const QString &member)
{
    std::vector<NumberFormat> formats;
    const std::optional<QByteArray> xml = package.read(member);
    if (!xml) {
        return formats;
    }
    // Formats the workbook defines itself, by id. They are looked up while the styles are being
    // read, so this relies on their definitions coming before cellXfs.
    QHash<int, NumberFormat> custom;
    bool inCellXfs = false;
    PKWXmlScanner reader(*xml);
    while (reader.next() != PKWXmlScanner::EndOfDocument) {
        if (reader.isEndElement() && reader.localName() == "cellXfs") {
            inCellXfs = false;
        }
        if (!reader.isStartElement()) {
            continue;
        }
        const QByteArrayView name = reader.localName();
        if (name == "numFmt") {
            custom.insert(reader.attribute("numFmtId").toInt(),
                          formatOfCode(reader.attribute("formatCode")));
        } else if (name == "cellXfs") {
            // xf elements also occur in other lists of the styles. A cell's style number counts
            // those inside cellXfs, and taking in others would shift the indexes.
            inCellXfs = true;
        } else if (name == "xf" && inCellXfs) {
            const int id = reader.attribute("numFmtId").toInt();
            // The workbook's own definition wins over a built-in format with the same id. An xf
            // without a readable id has id 0, which is General.
            formats.push_back(custom.contains(id) ? custom.value(id) : builtInFormat(id));
        }
    }
    return formats;
}

// The column of a cell reference ("C7" -> 2), or -1 when it has none.
qint64 columnOfReference(QByteArrayView reference)
{
    qint64 column = 0;
    qsizetype i = 0;
    // Reads the letters as digits of a base-26 number that run from 1 to 26: AB is 1 * 26 + 2 =
    // 28, so column 27 counted from 0. The limit of four letters keeps the result small for
    // malformed references.
    for (; i < reference.size() && i < 4; ++i) {
        char c = reference[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c < 'A' || c > 'Z') {
            break;
        }
        column = column * 26 + (c - 'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// What the sheets of a workbook share. Cells refer to strings and formats by index, so both lists
// have to be filled before the first sheet is written.
struct WorkbookContext {
    QList<QString> strings;
    std::vector<NumberFormat> formats;
    bool date1904 = false;
};

// The shown value of a cell of type whose value (<v>) is raw, in UTF-8.
QString cellValue(QByteArrayView type, QByteArrayView raw, int style, const WorkbookContext &book)
{
    raw = raw.trimmed();
    if (type == "s") {
        bool ok = false;
        const qsizetype index = raw.toLongLong(&ok);
        // An index that is malformed or out of range gives an empty string, which the grid writer
        // then leaves out.
        return ok && index >= 0 && index < book.strings.size() ? book.strings.at(index) : QString();
    }
    if (type == "b") {
        return raw == "1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    // These types hold their text in the value itself, so the cell's number format plays no part.
    if (type == "str" || type == "e" || type == "d" || type == "inlineStr") {
        return QString::fromUtf8(raw);
    }
    // What remains is a number. A style of -1 or one beyond the list falls back to General.
    const NumberFormat format = style >= 0 && std::size_t(style) < book.formats.size()
                                    ? book.formats[std::size_t(style)]
                                    : NumberFormat{};
    return shownNumber(raw, format, book.date1904);
}

void writeSheet(const QByteArray &xml, const WorkbookContext &book, PKWGridWriter &grid)
{
    PKWXmlScanner reader(xml);
    qint64 row = -1;
    qint64 column = -1;
    // A full budget ends the sheet early, so the rest of a large one is not parsed.
    while (!grid.full() && reader.next() != PKWXmlScanner::EndOfDocument) {
        if (!reader.isStartElement()) {
            continue;
        }
        const QByteArrayView name = reader.localName();
        if (name == "row") {
            bool ok = false;
            const qint64 number = reader.rawAttribute("r").toLongLong(&ok);
            // Row numbers in the file count from 1. A row whose number is missing or does not
            // exceed the current index follows the row before it: after r="5", which is index 4, a
            // row without a number gets 5.
            row = ok && number > row ? number - 1 : row + 1;
            column = -1;
        } else if (name == "c") {
            const qint64 referenced = columnOfReference(reader.rawAttribute("r"));
            // Columns rise strictly within a row, as the grid writer needs. After C7, at column 2,
            // a cell without a reference goes to 3, and so does one whose reference points back.
            column = referenced > column ? referenced : column + 1;
            // Copied because it is used after the reader has moved on to the cell's children.
            const QByteArray type = reader.rawAttribute("t").toByteArray();
            bool styled = false;
            const int style = reader.rawAttribute("s").toInt(&styled);
            QString value;
            bool hasValue = false;
            // The cell's children: the value, an inline string, a formula (left out).
            while (reader.next() != PKWXmlScanner::EndOfDocument && !reader.isEndElement()) {
                if (!reader.isStartElement()) {
                    continue;
                }
                const QByteArrayView child = reader.localName();
                if (child == "v") {
                    value = cellValue(type, reader.readElementBytes(), styled ? style : -1, book);
                    hasValue = true;
                } else if (child == "is") {
                    value = stringItem(reader);
                    hasValue = true;
                } else {
                    reader.skipElement();
                }
            }
            if (hasValue) {
                // A cell found before any row element still has row -1 and is placed in the first
                // row.
                grid.cell(std::max<qint64>(row, 0), column, value);
            }
        }
    }
}

}  // namespace

QString PKWWorkbookText(PKWPackageMembers &package, qsizetype budget)
{
    const QString workbook = PKWMainDocument(package, QStringLiteral("xl/workbook.xml"));
    // The workbook names its sheets by relationship id; this table leads from an id to the package
    // member that holds the sheet.
    const QHash<QString, PKWRelationship> relationships = PKWReadRelationships(package, workbook);
    const std::optional<QByteArray> workbookXML = package.read(workbook);
    if (!workbookXML) {
        return {};
    }
    // The sheets in workbook order, with their names.
    struct Sheet {
        QString name;
        QString member;
    };
    QList<Sheet> sheets;
    WorkbookContext book;
    PKWXmlScanner reader(*workbookXML);
    while (reader.next() != PKWXmlScanner::EndOfDocument) {
        if (!reader.isStartElement()) {
            continue;
        }
        const QByteArrayView name = reader.localName();
        if (name == "workbookPr") {
            const QString date1904 = reader.attribute("date1904");
            // Both spellings of true are accepted. Without the attribute the workbook uses the
            // 1900 system.
            book.date1904 = date1904 == u"1" || date1904 == u"true";
        } else if (name == "sheet") {
            const auto found = relationships.constFind(reader.attribute("id", /*withPrefix=*/true));
            // Leaves out sheets whose id leads nowhere and those of another kind, such as chart
            // sheets, which have no cells to show.
            if (found != relationships.cend() && found->type == u"worksheet") {
                sheets.append(Sheet{reader.attribute("name"), found->target});
            }
        }
    }
    // The usual member names serve when the workbook has no relationship for its strings or
    // styles.
    QString stringsMember = QStringLiteral("xl/sharedStrings.xml");
    QString stylesMember = QStringLiteral("xl/styles.xml");
    for (const PKWRelationship &relationship : relationships) {
        if (relationship.type == u"sharedStrings") {
            stringsMember = relationship.target;
        } else if (relationship.type == u"styles") {
            stylesMember = relationship.target;
        }
    }
    book.strings = sharedStrings(package, stringsMember);
    book.formats = cellFormats(package, stylesMember);

    // One budget covers the whole workbook, so a long first sheet can leave no room for later
    // ones.
    PKWTextBudget text(budget);
    PKWGridWriter grid(text);
    for (const Sheet &sheet : sheets) {
        if (grid.full()) {
            break;
        }
        // A sheet whose member cannot be read is passed over, and its name does not appear either.
        if (const std::optional<QByteArray> xml = package.read(sheet.member)) {
            grid.beginSheet(sheet.name);
            writeSheet(*xml, book, grid);
        }
    }
    return text.take();
}

// ---- OpenDocument spreadsheets --------------------------------------------------------------

namespace {

// The text of the paragraph the reader is at, its spans and links included, spaces (<text:s>)
// counted, tabs and line breaks as spaces, notes and annotations left out; once text is longer
// than limit, no more is added (a run of spaces can claim far more than its own bytes).
void appendParagraph(PKWXmlScanner &reader, QString &text, qsizetype limit)
{
    // Counts the open elements, the paragraph included, so that text inside nested spans is taken
    // in and the loop ends at the paragraph's own end.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        if (text.size() > limit) {
            // Each skip closes one open level, so the reader ends up at the paragraph's end just
            // as it does after a full read. Callers count their own depth on that basis.
            for (; depth > 0; --depth) {
                reader.skipElement();  // the rest of the paragraph
            }
            return;
        }
        const PKWXmlScanner::Token token = reader.next();
        if (token == PKWXmlScanner::Characters) {
            text += reader.text();
        } else if (token == PKWXmlScanner::StartElement) {
            const QByteArrayView name = reader.localName();
            if (name == "s") {
                bool ok = false;
                const int count = reader.rawAttribute("c").toInt(&ok);
                // c="5" gives five spaces; a missing or unreadable count gives one. The clamp
                // bounds what a single element can add before the limit is tested again.
                text += QString(ok ? std::clamp(count, 1, 1024) : 1, u' ');
                reader.skipElement();
            } else if (name == "tab" || name == "line-break") {
                text += u' ';
                reader.skipElement();
            } else if (name == "note" || name == "annotation") {
                reader.skipElement();
            } else {
                ++depth;
            }
        } else if (token == PKWXmlScanner::EndElement) {
            --depth;
        } else if (token == PKWXmlScanner::EndOfDocument) {
            return;
        }
    }
}

// The shown text of the cell the reader is at: its paragraphs joined by a space; the stored
// value when it has none. It stops growing once longer than limit.
QString openDocumentCell(PKWXmlScanner &reader, qsizetype limit)
{
    // The stored value is read first because it sits in the cell's own attributes, which have to
    // be read before the reader moves on to the paragraphs.
    QString value;
    for (const char *attribute :
         {"value", "date-value", "time-value", "boolean-value", "string-value"}) {
        if (const QString stored = reader.attribute(attribute); !stored.isEmpty()) {
            value = stored;
            break;
        }
    }
    QString text;
    // Kept apart from text being empty: a cell with an empty paragraph is shown as empty, not as
    // its stored value.
    bool paragraphs = false;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const PKWXmlScanner::Token token = reader.next();
        if (token == PKWXmlScanner::StartElement) {
            const QByteArrayView name = reader.localName();
            if (name == "p" || name == "h") {
                if (paragraphs) {
                    text += u' ';
                }
                paragraphs = true;
                // Consumes the paragraph's end as well, so depth stays as it is.
                appendParagraph(reader, text, limit);
            } else if (name == "annotation" || reader.qualifiedName().startsWith("draw:")) {
                // Comments and drawings can hold paragraphs of their own, which are not part of
                // the cell's value.
                reader.skipElement();
            } else {
                ++depth;
            }
        } else if (token == PKWXmlScanner::EndElement) {
            --depth;
        } else if (token == PKWXmlScanner::EndOfDocument) {
            break;
        }
    }
    return paragraphs ? text : value;
}

qint64 repeats(const PKWXmlScanner &reader, const char *attribute)
{
    bool ok = false;
    const qint64 count = reader.attribute(attribute).toLongLong(&ok);
    // A missing, malformed, zero or negative count becomes 1, so the caller's row and column move
    // on by at least one.
    return ok && count > 1 ? count : 1;
}

}  // namespace

QString PKWOpenDocumentSpreadsheetText(const QByteArray &contentXML, qsizetype budget)
{
    PKWTextBudget text(budget);
    PKWGridWriter grid(text);
    PKWXmlScanner reader(contentXML);
    qint64 row = 0;
    qint64 column = 0;
    int tableDepth = 0;
    int depth = 0;
    while (!grid.full() && !reader.atEnd()) {
        const PKWXmlScanner::Token token = reader.next();
        if (token == PKWXmlScanner::EndOfDocument) {
            break;
        }
        if (token == PKWXmlScanner::EndElement) {
            // The depth test makes sure that the sheet ends with the element that began it and not
            // with a table nested inside.
            if (depth == tableDepth && reader.localName() == "table") {
                tableDepth = 0;
            }
            --depth;
            continue;
        }
        if (token != PKWXmlScanner::StartElement) {
            continue;
        }
        ++depth;
        const QByteArrayView name = reader.localName();
        // A table met while another is open does not begin a new sheet.
        if (name == "table" && tableDepth == 0) {
            tableDepth = depth;
            grid.beginSheet(reader.attribute("name"));
            row = 0;
            continue;
        }
        if (tableDepth == 0) {
            continue;
        }
        // Rows are recognised by name at whatever depth they occur in the table, so those inside
        // header or group elements are found too.
        if (name == "table-row") {
            // Cells come as the row's children; a repeated row repeats them.
            const qint64 rowRepeats = repeats(reader, "number-rows-repeated");
            struct Cell {
                qint64 column;
                qint64 count;
                QString text;
            };
            // The reader goes forward only, so the row's cells are gathered here to be written
            // again for each repeat.
            QList<Cell> cells;
            column = 0;
            int rowDepth = 1;
            while (rowDepth > 0 && !reader.atEnd()) {
                const PKWXmlScanner::Token inner = reader.next();
                if (inner == PKWXmlScanner::EndOfDocument) {
                    break;
                }
                if (inner == PKWXmlScanner::EndElement) {
                    --rowDepth;
                } else if (inner == PKWXmlScanner::StartElement) {
                    const QByteArrayView cellName = reader.localName();
                    if (cellName == "table-cell" || cellName == "covered-table-cell") {
                        const qint64 count = repeats(reader, "number-columns-repeated");
                        // One cell may use up to the whole budget; collecting more would serve
                        // nothing.
                        QString cellText = openDocumentCell(reader, budget);
                        if (!cellText.isEmpty()) {
                            cells.append(Cell{column, count, std::move(cellText)});
                        }
                        // Moves on for empty cells as well. After "a", an empty cell repeated
                        // three times and "b" repeated twice, a is at column 0 and b at 4 and 5.
                        column += count;
                    } else {
                        reader.skipElement();
                    }
                }
            }
            --depth;  // the row's end was read above
            // Sheets are often filled up with an empty row repeated very many times. Testing first
            // avoids looping over repeats that would write nothing.
            if (!cells.isEmpty()) {
                for (qint64 r = 0; r < rowRepeats && !grid.full(); ++r) {
                    for (const Cell &cell : cells) {
                        for (qint64 c = 0; c < cell.count && !grid.full(); ++c) {
                            grid.cell(row + r, cell.column + c, cell.text);
                        }
                    }
                }
            }
            // Empty rows count too, so a value further down keeps its distance; the grid writer
            // turns the gap into newlines when that value comes.
            row += rowRepeats;
        }
    }
    return text.take();
}
