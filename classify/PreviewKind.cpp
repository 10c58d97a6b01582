// SPDX-License-Identifier: MIT
#include "classify/PreviewKind.h"

#include "classify/FilePrefix.h"
#include "classify/PathNames.h"

#include <QStringDecoder>

namespace {

// Strict: an incomplete sequence at the end is invalid, not kept for more input.
bool isValidUTF8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() is lazy: the bytes are decoded only when its result becomes a string.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

bool PKWExtIn(const QString &extension, const char *list)
{
    if (extension.isEmpty()) {
        return false;
    }
    const QString paddedList = QLatin1Char(' ') + QString::fromLatin1(list) + QLatin1Char(' ');
    const QString paddedExtension = QLatin1Char(' ') + extension + QLatin1Char(' ');
    return paddedList.contains(paddedExtension, Qt::CaseSensitive);
}

PKWPreviewKind PKWKindForExtension(const QString &extension)
{
    if (extension == QLatin1String("pdf")) {
        return PKWKindPDF;
    }
    if (PKWExtIn(extension, kPKWImageExtensions) || PKWExtIn(extension, kPKWMoreImageExtensions)) {
        return PKWKindImage;
    }
    if (PKWExtIn(extension, kPKWRichDocumentExtensions)) {
        return PKWKindRichDocument;
    }
    if (PKWExtIn(extension, kPKWOfficeZipExtensions)) {
        return PKWKindOfficeZip;
    }
    if (PKWExtIn(extension, kPKWTextExtensions)) {
        return PKWKindText;
    }
    return PKWKindNone;
}

PKWPreviewKind PKWKindForPath(const QString &path)
{
    const PKWPreviewKind kind = PKWKindForExtension(PKWPathExtension(path).toLower());
    if (kind != PKWKindNone) {
        return kind;
    }
    return PKWLooksLikeText(path) ? PKWKindText : PKWKindNone;
}

bool PKWLooksLikeText(const QString &path)
{
    const std::optional<QByteArray> sample = PKWReadFilePrefix(path, kPKWContentSampleBytes);
    if (!sample || sample->isEmpty()) {
        return false;
    }
    // Valid UTF-8 without a zero byte is text whatever control bytes it holds. (A zero byte
    // decodes to U+0000, so checking the bytes is the same test.)
    if (!sample->contains('\0') && isValidUTF8(*sample)) {
        return true;
    }
    std::uint32_t controlBytes = 0;
    for (const char byte : *sample) {
        const auto value = static_cast<unsigned char>(byte);
        if (value == 0) {
            return false;
        }
        if ((value >= 1 && value <= 8) || (value >= 14 && value <= 31)) {
            ++controlBytes;
        }
    }
    const auto bytesRead = static_cast<std::uint32_t>(sample->size());
    return controlBytes * 100 < bytesRead * 3;
}
