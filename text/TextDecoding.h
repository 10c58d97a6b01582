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

// EUC-JP, as older Japanese files on Unix systems are written (with code page 932's
// extensions).
std::optional<QString> PKWDecodeEUCJP(const QByteArray &bytes);

// UTF-16 that begins with a byte order mark (FF FE little-endian, FE FF big-endian), the mark
// left out; nothing without one, for an odd number of bytes or an unpaired surrogate.
std::optional<QString> PKWDecodeUTF16WithByteOrderMark(const QByteArray &bytes);

// The decoding every text file and tool output goes through: UTF-8, else Shift JIS, else
// EUC-JP, else UTF-16 with a byte order mark. Much EUC-JP is also valid Shift JIS (its kana
// read as half-width katakana there): bytes valid in both are EUC-JP when that reading has
// fewer half-width katakana and private-use characters than the Shift JIS one, and Shift JIS
// otherwise.
std::optional<QString> PKWDecodeText(const QByteArray &bytes);

// The same for bytes that were cut at a limit (the first bytes of a longer file or output):
// each decoder first drops the character the cut left incomplete at the end, if any, so that
// a long document is never refused for the half character where its prefix ends.
std::optional<QString> PKWDecodeCutText(const QByteArray &bytes);

// How many bytes of bytes remain once a UTF-8 sequence left incomplete at the end is dropped
// (a lead byte with fewer continuation bytes after it than it announces); all of them when
// the end is not such a sequence.
qsizetype PKWLengthWithoutCutUTF8(const QByteArray &bytes);
// The same for Shift JIS: a lead byte of a two-byte character as the very last byte, read from
// the start so that a trail byte is never taken for a lead.
qsizetype PKWLengthWithoutCutShiftJIS(const QByteArray &bytes);
// The same for EUC-JP: the first one or two bytes of a two-byte (0xA1-0xFE, 0x8E) or three-byte
// (0x8F) character at the end, read from the start.
qsizetype PKWLengthWithoutCutEUCJP(const QByteArray &bytes);

// Cuts text to at most units UTF-16 units, one fewer when the cut would split a surrogate
// pair.
void PKWCutToUnits(QString &text, qsizetype units);
