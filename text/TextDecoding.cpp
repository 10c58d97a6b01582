// SPDX-License-Identifier: MIT
#include "text/TextDecoding.h"

#include "platform/TextCodec.h"

#include <QStringDecoder>

std::optional<QString> PKWDecodeUTF8(const QByteArray &bytes)
{
    // Stateless: an incomplete sequence at the end is an error, not saved for later input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> PKWDecodeShiftJIS(const QByteArray &bytes)
{
    return PKWDecodeShiftJISBytes(bytes);
}

std::optional<QString> PKWDecodeEUCJP(const QByteArray &bytes)
{
    return PKWDecodeEUCJPBytes(bytes);
}

std::optional<QString> PKWDecodeUTF16WithByteOrderMark(const QByteArray &bytes)
{
    QStringConverter::Encoding encoding;
    if (bytes.startsWith("\xff\xfe")) {
        encoding = QStringConverter::Utf16LE;
    } else if (bytes.startsWith("\xfe\xff")) {
        encoding = QStringConverter::Utf16BE;
    } else {
        return std::nullopt;
    }
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Qt's decoder lets unpaired surrogates through.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (text.at(i).isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

namespace {

// Characters that Japanese text seldom holds but EUC-JP read as Shift JIS is full of: the
// half-width katakana (EUC-JP's kana and kanji lead bytes are such characters there) and the
// private-use area (code page 932's user-defined rows).
qsizetype unlikelyJapaneseCharacters(const QString &text)
{
    qsizetype count = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if ((unit >= 0xff61 && unit <= 0xff9f) || (unit >= 0xe000 && unit <= 0xf8ff)) {
            ++count;
        }
    }
    return count;
}

// The Japanese decodings in their order, of bytes whose UTF-8 reading failed.
std::optional<QString> decodeJapaneseOrUTF16(const QByteArray &shiftJISBytes,
                                             const QByteArray &eucJPBytes,
                                             const QByteArray &utf16Bytes)
{
    std::optional<QString> shiftJIS = PKWDecodeShiftJIS(shiftJISBytes);
    std::optional<QString> eucJP = PKWDecodeEUCJP(eucJPBytes);
    if (shiftJIS && eucJP) {
        return unlikelyJapaneseCharacters(*eucJP) < unlikelyJapaneseCharacters(*shiftJIS)
                   ? std::move(eucJP)
                   : std::move(shiftJIS);
    }
    if (shiftJIS) {
        return shiftJIS;
    }
    if (eucJP) {
        return eucJP;
    }
    return PKWDecodeUTF16WithByteOrderMark(utf16Bytes);
}

}  // namespace

std::optional<QString> PKWDecodeText(const QByteArray &bytes)
{
    if (std::optional<QString> text = PKWDecodeUTF8(bytes)) {
        return text;
    }
    return decodeJapaneseOrUTF16(bytes, bytes, bytes);
}

namespace {

bool isContinuationByte(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length a UTF-8 lead byte announces; 0 for a byte that leads nothing.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}

// Code page 932's lead bytes of two-byte characters.
bool isShiftJISLead(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

}  // namespace

qsizetype PKWLengthWithoutCutUTF8(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // A sequence is at most four bytes: its lead is among the last four.
    for (qsizetype at = size - 1; at >= 0 && at >= size - 4; --at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (isContinuationByte(byte)) {
            continue;
        }
        const int length = sequenceLength(byte);
        return length > 0 && size - at < length ? at : size;
    }
    return size;
}

qsizetype PKWLengthWithoutCutShiftJIS(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        if (!isShiftJISLead(static_cast<unsigned char>(bytes[at]))) {
            ++at;
        } else if (at + 1 < size) {
            at += 2;
        } else {
            return at;
        }
    }
    return size;
}

qsizetype PKWLengthWithoutCutEUCJP(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const qsizetype length = byte == 0x8f ? 3 : (byte == 0x8e || byte >= 0xa1) ? 2 : 1;
        if (at + length > size) {
            return at;
        }
        at += length;
    }
    return size;
}

std::optional<QString> PKWDecodeCutText(const QByteArray &bytes)
{
    if (std::optional<QString> text = PKWDecodeUTF8(bytes.first(PKWLengthWithoutCutUTF8(bytes)))) {
        return text;
    }
    // UTF-16 cut inside a unit loses that byte, and inside a surrogate pair its first half.
    QByteArray utf16 = bytes.first(bytes.size() & ~qsizetype{1});
    if (utf16.size() >= 4) {
        const bool littleEndian = utf16.startsWith("\xff\xfe");
        const auto last = static_cast<unsigned char>(utf16[utf16.size() - (littleEndian ? 1 : 2)]);
        if (last >= 0xd8 && last <= 0xdb) {
            utf16.chop(2);
        }
    }
    return decodeJapaneseOrUTF16(bytes.first(PKWLengthWithoutCutShiftJIS(bytes)),
                                 bytes.first(PKWLengthWithoutCutEUCJP(bytes)), utf16);
}

void PKWCutToUnits(QString &text, qsizetype units)
{
    if (text.size() <= units) {
        return;
    }
    const bool splitsAPair =
        units > 0 && text.at(units - 1).isHighSurrogate() && text.at(units).isLowSurrogate();
    text.truncate(splitsAPair ? units - 1 : units);
}
