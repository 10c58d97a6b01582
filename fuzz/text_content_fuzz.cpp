// SPDX-License-Identifier: MIT
// The content test and the text decoding on any bytes: no crash, and the answers keep their
// rules. A sample with a zero byte is never text, valid UTF-8 without one always is; the
// decoding of a file is its UTF-8 when that is valid, else its Shift JIS or its EUC-JP (EUC-JP
// only where it is valid and Shift JIS is not or reads less likely), else UTF-16 with a byte
// order mark.
#include "classify/PreviewKind.h"
#include "text/TextDecoding.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("sample"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const std::optional<QString> utf8 = PKWDecodeUTF8(bytes);
    const std::optional<QString> shiftJIS = PKWDecodeShiftJIS(bytes);
    const std::optional<QString> eucJP = PKWDecodeEUCJP(bytes);
    const std::optional<QString> text = PKWDecodeText(bytes);
    if (utf8) {
        if (text != utf8) {
            std::abort();
        }
    } else if (shiftJIS || eucJP) {
        if (text != shiftJIS && text != eucJP) {
            std::abort();
        }
    } else if (text != PKWDecodeUTF16WithByteOrderMark(bytes)) {
        std::abort();
    }
    // At most one UTF-16 unit for each byte, in every encoding.
    for (const std::optional<QString> *decoded : {&utf8, &shiftJIS, &eucJP, &text}) {
        if (*decoded && (*decoded)->size() > bytes.size()) {
            std::abort();
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return 0;
    }
    file.close();
    const QByteArray sample = bytes.left(kPKWContentSampleBytes);
    const bool looksLikeText = PKWLooksLikeText(path);
    if (sample.isEmpty() || sample.contains('\0')) {
        if (looksLikeText) {
            std::abort();
        }
    } else if (PKWDecodeUTF8(sample) && !looksLikeText) {
        std::abort();
    }
    return 0;
}
