// SPDX-License-Identifier: MIT
// A small pull reader for the XML members of Office packages: elements, their attributes and
// their text, straight from the member's bytes. It checks no more of XML than its readers need
// and never expands anything but the predefined entities and character references, so it
// answers in one pass over the bytes, in time linear in their size, and cannot be made to
// allocate more than a few times their size. Malformed markup ends the document.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class PKWXmlScanner {
public:
    enum Token { StartElement, EndElement, Characters, EndOfDocument };

    // The member's bytes as they came out of the package: UTF-8, or UTF-16 in either byte
    // order (with a byte order mark or an XML declaration that tells), which is read as its
    // UTF-8 equivalent.
    explicit PKWXmlScanner(const QByteArray &xml);

    // The next element start, element end or run of text; an empty element gives its start
    // and then its end. Comments, processing instructions and the document type are passed
    // over. After the end of the bytes or malformed markup, EndOfDocument from then on.
    Token next();
    bool atEnd() const { return _token == EndOfDocument; }
    bool isStartElement() const { return _token == StartElement; }
    bool isEndElement() const { return _token == EndElement; }

    // The element's name without its prefix ("t" for "a:t"), its prefix ("a"), and its whole
    // name, for a start or an end.
    QByteArrayView localName() const { return _localName; }
    QByteArrayView qualifiedName() const { return _name; }

    // The value of the start's attribute with that local name whatever its prefix, entities
    // decoded; a null string when it has none. withPrefix asks for a prefixed one only ("r:id"
    // but not "id").
    QString attribute(QByteArrayView localName, bool withPrefix = false) const;
    // The same without decoding, for names, numbers and references: the value's bytes as they
    // stand (entities and all); a null view when there is no such attribute.
    QByteArrayView rawAttribute(QByteArrayView localName, bool withPrefix = false) const;
    // The text of the run the scanner is at, entities decoded (CDATA as it stands).
    QString text() const;

    // From a start: the text of the element and everything in it, up to and with its end.
    QString readElementText();
    // The same as UTF-8 bytes, valid until the next call: a view of the document's own bytes
    // when the element holds plain text alone (a number's <v>), no copy made.
    QByteArrayView readElementBytes();
    // From a start: passes over the element, up to and with its end.
    void skipElement();

private:
    Token fail();
    bool startTag();
    bool endTag();

    QByteArray _bytes;  // the UTF-8 the scanner reads (shared with the input when it is that)
    const char *_at = nullptr;
    const char *_end = nullptr;
    Token _token = EndOfDocument;
    bool _pendingEnd = false;  // an empty element's end comes next
    QByteArrayView _name;
    QByteArrayView _localName;
    QByteArrayView _attributes;  // the start tag's bytes after its name
    QByteArrayView _text;
    bool _textIsRaw = false;  // CDATA: no entities
    bool _started = false;
    QByteArray _elementBytes;  // readElementBytes' copy, when it needs one
};
