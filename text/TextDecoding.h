// SPDX-License-Identifier: MIT
// Strict decoders: each answers nothing for bytes that are not valid in its encoding, rather
// than putting U+FFFD in their place. A sequence cut at the end of the bytes is invalid.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

std::optional<QString> PKWDecodeUTF8(const QByteArray &bytes);

// Shift JIS as Japanese systems write it (code page 932, with the NEC and IBM extensions).
std::optional<QString> PKWDecodeShiftJIS(const QByteArray &bytes);

// The decoding every text file and tool output goes through: UTF-8, else Shift JIS.
std::optional<QString> PKWDecodeText(const QByteArray &bytes);
