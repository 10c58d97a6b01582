// SPDX-License-Identifier: MIT
// Text encodings Qt has no strict decoder for, decoded by the system.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Shift JIS as Japanese systems write it (code page 932, with the NEC and IBM extensions).
// Strict: nothing for bytes that are not valid Shift JIS, a sequence cut at the end included,
// rather than U+FFFD in their place. Empty bytes are the empty text.
std::optional<QString> PKWDecodeShiftJISBytes(const QByteArray &bytes);

// EUC-JP (JIS X 0208 and 0212, half-width katakana after 0x8E, and the NEC and IBM extensions
// code page 932 has, as Windows writes them). Strict in the same way.
std::optional<QString> PKWDecodeEUCJPBytes(const QByteArray &bytes);
