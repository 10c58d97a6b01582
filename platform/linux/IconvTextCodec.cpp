// SPDX-License-Identifier: MIT
// The text codec through glibc's iconv.
#include "platform/TextCodec.h"

#include <iconv.h>
#include <memory>
#include <type_traits>

namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// bytes in the encoding iconv knows as encoding, all of them or nothing. Every byte of the
// encodings asked for here gives at most one UTF-16 unit.
std::optional<QString> decodeStrictly(const QByteArray &bytes, const char *encoding)
{
    if (bytes.isEmpty()) {
        return QString();
    }
    const IconvHandle cd(iconv_open("UTF-16LE", encoding));
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    QString text(bytes.size(), Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    // glibc's iconv stops at the first invalid (EILSEQ) or cut (EINVAL) sequence.
    if (iconv(cd.get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    text.truncate(text.size() - static_cast<qsizetype>(outLeft / sizeof(char16_t)));
    return text;
}

}  // namespace

std::optional<QString> PKWDecodeShiftJISBytes(const QByteArray &bytes)
{
    return decodeStrictly(bytes, "CP932");
}

std::optional<QString> PKWDecodeEUCJPBytes(const QByteArray &bytes)
{
    // glibc's EUC-JP-MS: EUC-JP with code page 932's extensions, mapped as code page 932 maps
    // them, so that both Japanese encodings give the same characters for the same text.
    return decodeStrictly(bytes, "EUC-JP-MS");
}
