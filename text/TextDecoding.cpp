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
