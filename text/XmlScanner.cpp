// SPDX-License-Identifier: MIT
#include "text/XmlScanner.h"

#include <string.h>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The "/" ends a name too, so "<a/>" yields the name "a" and leaves the slash for startTag() to
// recognise as the empty-element mark.
bool isNameEnd(char c)
{
    return isSpace(c) || c == '>' || c == '/' || c == '=';
}

// Cuts after the first colon, so "w:t" becomes "t"; a name without one comes back whole. The
// result is a view into the same bytes.
QByteArrayView withoutPrefix(QByteArrayView name)
{
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

// The character a reference names ("&amp;", "&#233;", "&#x65E5;"), and its length; 0 when
// there is none at `at`.
std::size_t referenceAt(const char *at, const char *end, char32_t &character)
{
    // `at` points at the "&". The window of 12 bytes holds the longest plain form, "&#x10FFFF;" at
    // ten, and keeps a stray "&" from searching the rest of the text. Taking the minimum with what
    // is left stops the search at `end`.
    const char *semicolon =
        static_cast<const char *>(std::memchr(at, ';', std::min<std::size_t>(end - at, 12)));
    if (!semicolon) {
        return 0;
    }
    const QByteArrayView name(at + 1, semicolon - at - 1);
    static constexpr struct {
        const char *name;
        char32_t character;
    } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &named : kNamed) {
        if (name == named.name) {
            character = named.character;
            return semicolon - at + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') {
        return 0;
    }
    const bool hex = name[1] == 'x' || name[1] == 'X';
    bool ok = false;
    const qulonglong value = name.sliced(hex ? 2 : 1).toULongLong(&ok, hex ? 16 : 10);
    // Zero, surrogates and values above 0x10ffff are refused, as is a number that fails to parse
    // or overflows. For "&#233;" the name is "#233", the digits "233" are read in base 10, and the
    // length returned is 6.
    if (!ok || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    character = static_cast<char32_t>(value);
    return semicolon - at + 1;
}

// bytes as text, the references in them decoded (a malformed one is kept as it stands).
QString decoded(QByteArrayView bytes, bool raw)
{
    // CDATA content arrives with `raw` set, because "&" is literal there. Text without "&" skips
    // the intermediate buffer.
    if (raw || !bytes.contains('&')) {
        return QString::fromUtf8(bytes);
    }
    QByteArray plain;
    plain.reserve(bytes.size());
    const char *at = bytes.data();
    const char *const end = at + bytes.size();
    while (at < end) {
        const char *amp = static_cast<const char *>(std::memchr(at, '&', end - at));
        if (!amp) {
            plain.append(at, end - at);
            break;
        }
        plain.append(at, amp - at);
        char32_t character = 0;
        const std::size_t length = referenceAt(amp, end, character);
        // Only the "&" is copied and the scan resumes right behind it, so a valid reference later
        // in the same text is still decoded.
        if (length == 0) {
            plain.append('&');
            at = amp + 1;
            continue;
        }
        // Decoded output is never scanned again: "&amp;lt;" becomes "&lt;", not "<".
        plain.append(QString::fromUcs4(&character, 1).toUtf8());
        at = amp + length;
    }
    return QString::fromUtf8(plain);
}

}  // namespace

PKWXmlScanner::PKWXmlScanner(const QByteArray &xml) : _bytes(xml)
{
    std::optional<QStringConverter::Encoding> utf16;
    qsizetype skipped = 0;
    // UTF-16 is recognised by its byte order mark or, without one, by "<?" spelled in two-byte
    // units. The explicit length 4 is needed because the pattern contains zero bytes. Only a mark
    // is skipped; the "<?" belongs to the document.
    if (xml.startsWith("\xff\xfe") || xml.startsWith(QByteArrayView("<\0?\0", 4))) {
        utf16 = QStringConverter::Utf16LE;
        skipped = xml.startsWith("\xff\xfe") ? 2 : 0;
    } else if (xml.startsWith("\xfe\xff") || xml.startsWith(QByteArrayView("\0<\0?", 4))) {
        utf16 = QStringConverter::Utf16BE;
        skipped = xml.startsWith("\xfe\xff") ? 2 : 0;
    } else if (xml.startsWith("\xef\xbb\xbf")) {
        _bytes = xml.sliced(3);
    }
    if (utf16) {
        QStringDecoder decoder(*utf16);
        // Converted to UTF-8 up front, so that the rest of the scanner can search single bytes for
        // markup.
        _bytes = QString(decoder.decode(QByteArrayView(xml).sliced(skipped))).toUtf8();
    }
    // The cursor and the views handed out for names, attributes and text point into _bytes, so it
    // must not be changed once these are set.
    _at = _bytes.constData();
    _end = _at + _bytes.size();
    _token = Characters;  // not yet at the end
}

// Ends the scan for good, both at the normal end of input and on malformed markup; callers see
// EndOfDocument either way. Clearing _pendingEnd keeps a held-back end tag from being reported
// afterwards.
PKWXmlScanner::Token PKWXmlScanner::fail()
{
    _at = _end;
    _pendingEnd = false;
    _token = EndOfDocument;
    return _token;
}

PKWXmlScanner::Token PKWXmlScanner::next()
{
    if (_token == EndOfDocument && _started) {
        return _token;
    }
    _started = true;
    // An empty element such as "<a/>" is reported as StartElement and then, on the following call,
    // as EndElement. _name and _localName still hold its name.
    if (_pendingEnd) {
        _pendingEnd = false;
        _token = EndElement;
        return _token;
    }
    while (_at < _end) {
        if (*_at != '<') {
            const char *lt = static_cast<const char *>(std::memchr(_at, '<', _end - _at));
            if (!lt) {
                lt = _end;
            }
            // Text can come in several pieces: "a<!--x-->b" gives two Characters tokens in a row.
            // Whitespace between tags is reported as well.
            _text = QByteArrayView(_at, lt - _at);
            _textIsRaw = false;
            _at = lt;
            _token = Characters;
            return _token;
        }
        const qsizetype left = _end - _at;
        // Comments and CDATA must be tested before the general "<!" case below, which would stop
        // at the first ">" inside them.
        if (left >= 4 && std::memcmp(_at, "<!--", 4) == 0) {
            const char *close = static_cast<const char *>(
                memmem(_at + 4, static_cast<std::size_t>(left - 4), "-->", 3));
            if (!close) {
                return fail();
            }
            _at = close + 3;
            continue;
        }
        if (left >= 9 && std::memcmp(_at, "<![CDATA[", 9) == 0) {
            const char *close = static_cast<const char *>(
                memmem(_at + 9, static_cast<std::size_t>(left - 9), "]]>", 3));
            if (!close) {
                return fail();
            }
            _text = QByteArrayView(_at + 9, close - _at - 9);
            _textIsRaw = true;
            _at = close + 3;
            _token = Characters;
            return _token;
        }
        if (left >= 2 && (_at[1] == '?' || _at[1] == '!')) {
            // A declaration, a processing instruction or the document type: passed over to
            // its end (a document type's internal subset ends at "]>").
            const char *close = nullptr;
            if (left >= 9 && std::memcmp(_at, "<!DOCTYPE", 9) == 0) {
                const char *bracket = static_cast<const char *>(std::memchr(_at, '[', left));
                const char *gt = static_cast<const char *>(std::memchr(_at, '>', left));
                // A "[" counts only when it precedes the first ">"; otherwise it belongs to later
                // content, such as a CDATA section, and the declaration has no internal subset.
                if (bracket && gt && bracket < gt) {
                    close = static_cast<const char *>(
                        memmem(bracket, static_cast<std::size_t>(_end - bracket), "]>", 2));
                    // Moves from the "]" to the ">", so that the shared step past `close` fits
                    // every case.
                    close = close ? close + 1 : nullptr;
                } else {
                    close = gt;
                }
            } else {
                close = static_cast<const char *>(std::memchr(_at, '>', left));
            }
            if (!close) {
                return fail();
            }
            _at = close + 1;
            continue;
        }
        if (left >= 2 && _at[1] == '/') {
            return endTag() ? _token : fail();
        }
        return startTag() ? _token : fail();
    }
    return fail();
}

bool PKWXmlScanner::startTag()
{
    const char *nameStart = _at + 1;
    const char *p = nameStart;
    while (p < _end && !isNameEnd(*p)) {
        ++p;
    }
    if (p == nameStart || p >= _end) {
        return false;
    }
    _name = QByteArrayView(nameStart, p - nameStart);
    _localName = withoutPrefix(_name);
    // The tag ends at the first ">" outside a quoted value.
    const char *attributesStart = p;
    char quote = 0;
    for (; p < _end; ++p) {
        if (quote) {
            if (*p == quote) {
                quote = 0;
            }
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            break;
        } else if (*p == '<') {
            return false;
        }
    }
    if (p >= _end) {
        return false;
    }
    // In "<a/>" the name stops at the slash, so attributesStart is on it and p one further. The
    // slash is then left out of _attributes, which would otherwise end in a malformed attribute.
    const bool empty = p > attributesStart && p[-1] == '/';
    _attributes = QByteArrayView(attributesStart, (empty ? p - 1 : p) - attributesStart);
    _pendingEnd = empty;
    _at = p + 1;
    _token = StartElement;
    return true;
}

// The name is not compared with the open element's. _attributes is left alone and still describes
// the last start tag.
bool PKWXmlScanner::endTag()
{
    const char *nameStart = _at + 2;
    const char *gt = static_cast<const char *>(std::memchr(nameStart, '>', _end - nameStart));
    if (!gt) {
        return false;
    }
    const char *nameEnd = nameStart;
    while (nameEnd < gt && !isSpace(*nameEnd)) {
        ++nameEnd;
    }
    _name = QByteArrayView(nameStart, nameEnd - nameStart);
    _localName = withoutPrefix(_name);
    _at = gt + 1;
    _token = EndElement;
    return true;
}

// A null string means the attribute is absent or unreachable behind malformed markup; a present
// but empty one gives an empty, non-null string.
QString PKWXmlScanner::attribute(QByteArrayView localName, bool withPrefix) const
{
    const QByteArrayView raw = rawAttribute(localName, withPrefix);
    if (raw.isNull()) {
        return {};
    }
    QString value = decoded(raw, false);
    return value.isNull() ? QStringLiteral("") : value;
}

// Walks the attributes from the start on each call, and the first match wins. With `id="1"
// r:id="rId2"`, asking for "id" gives 1, and with withPrefix set gives rId2. Without withPrefix, a
// prefixed name matches too. References stay undecoded.
QByteArrayView PKWXmlScanner::rawAttribute(QByteArrayView localName, bool withPrefix) const
{
    const char *p = _attributes.data();
    const char *const end = p + _attributes.size();
    while (p < end) {
        while (p < end && isSpace(*p)) {
            ++p;
        }
        const char *nameStart = p;
        while (p < end && !isSpace(*p) && *p != '=') {
            ++p;
        }
        const QByteArrayView name(nameStart, p - nameStart);
        while (p < end && isSpace(*p)) {
            ++p;
        }
        if (p >= end || *p != '=') {
            return {};  // malformed: no value
        }
        ++p;
        while (p < end && isSpace(*p)) {
            ++p;
        }
        if (p >= end || (*p != '"' && *p != '\'')) {
            return {};
        }
        const char quote = *p++;
        const char *valueStart = p;
        const char *close = static_cast<const char *>(std::memchr(p, quote, end - p));
        if (!close) {
            return {};
        }
        p = close + 1;
        const qsizetype colon = name.indexOf(':');
        if (withoutPrefix(name) == localName && (!withPrefix || colon >= 0)) {
            // Never null, even when empty: the attribute is there.
            return QByteArrayView(close == valueStart ? "" : valueStart, close - valueStart);
        }
    }
    return {};
}

QString PKWXmlScanner::text() const
{
    return decoded(_text, _textIsRaw);
}

// Call it right after a StartElement, which the initial depth of 1 stands for. Text of nested
// elements is included: "<a>x<b>y</b>z</a>" gives "xyz", leaving the scanner on the end of "a". If
// the document ends early, the text gathered so far is returned.
QString PKWXmlScanner::readElementText()
{
    QString text;
    int depth = 1;
    while (depth > 0 && next() != EndOfDocument) {
        if (_token == StartElement) {
            ++depth;
        } else if (_token == EndElement) {
            --depth;
        } else {
            text += this->text();
        }
    }
    return text;
}

QByteArrayView PKWXmlScanner::readElementBytes()
{
    // With an end pending, as after "<v/>", _at is already past the element, and the text there
    // belongs to its parent.
    if (_token == StartElement && !_pendingEnd) {
        const char *lt = static_cast<const char *>(std::memchr(_at, '<', _end - _at));
        // Plain text followed directly by an end tag, as in "<v>12</v>", is returned as a view
        // into _bytes without copying. A reference, a child element, a comment or CDATA takes the
        // slower way below.
        if (lt && _end - lt >= 2 && lt[1] == '/' &&
            !std::memchr(_at, '&', static_cast<std::size_t>(lt - _at))) {
            const QByteArrayView text(_at, lt - _at);
            _at = lt;
            next();  // the end
            return text.isNull() ? QByteArrayView("") : text;
        }
    }
    // The view returned here refers to _elementBytes, which the next call to come this way
    // overwrites.
    _elementBytes = readElementText().toUtf8();
    return _elementBytes;
}

// Same starting point and depth count as readElementText(), but no text is decoded.
void PKWXmlScanner::skipElement()
{
    int depth = 1;
    while (depth > 0 && next() != EndOfDocument) {
        if (_token == StartElement) {
            ++depth;
        } else if (_token == EndElement) {
            --depth;
        }
    }
}
