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

}  // namespace

std::optional<QString> PKWDecodeShiftJISBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return QString();
    }
    const IconvHandle cd(iconv_open("UTF-16LE", "CP932"));
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Every Shift JIS byte gives at most one UTF-16 unit.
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
