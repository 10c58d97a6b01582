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

std::optional<QString> PKWDecodeText(const QByteArray &bytes)
{
    if (std::optional<QString> text = PKWDecodeUTF8(bytes)) {
        return text;
    }
    return PKWDecodeShiftJIS(bytes);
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

std::optional<QString> PKWDecodeCutText(const QByteArray &bytes)
{
    if (std::optional<QString> text = PKWDecodeUTF8(bytes.first(PKWLengthWithoutCutUTF8(bytes)))) {
        return text;
    }
    return PKWDecodeShiftJIS(bytes.first(PKWLengthWithoutCutShiftJIS(bytes)));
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
