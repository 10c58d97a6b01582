// SPDX-License-Identifier: MIT
// The previewable files of a folder, in stepping order.
#include "navigation/Stepping.h"

#include "classify/PathNames.h"
#include "classify/PreviewKind.h"
#include "navigation/FileOrder.h"
#include "platform/Files.h"
#include "text/TextDecoding.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>

namespace {

// A file name as text; nothing for bytes that are not UTF-8. Plain ASCII needs no decoder.
std::optional<QString> decodedName(const QByteArray &bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
        return QString::fromLatin1(bytes);
    }
    return PKWDecodeUTF8(bytes);
}

}  // namespace

QString PKWDeletingLastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') {
        --end;
    }
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    if (slash < 0) {
        return {};
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

QString PKWAppendingPathComponent(const QString &folder, const QString &name)
{
    if (folder.isEmpty()) {
        return name;
    }
    if (folder.endsWith(u'/')) {
        return folder + name;
    }
    return folder + u'/' + name;
}

QStringList PKWPreviewableSiblingsInFolder(const QString &folder)
{
    QStringList names;
    // A folder holds few distinct extensions: each is looked up in the kind lists once.
    QHash<QString, bool> previewableByExtension;
    for (const QByteArray &bytes : PKWFolderEntryNames(folder)) {
        if (bytes.startsWith('.')) {
            continue;
        }
        std::optional<QString> name = decodedName(bytes);
        if (!name) {
            continue;
        }
        const QString extension = PKWPathExtension(*name).toLower();
        auto known = previewableByExtension.constFind(extension);
        if (known == previewableByExtension.constEnd()) {
            known = previewableByExtension.insert(extension,
                                                  PKWKindForExtension(extension) != PKWKindNone);
        }
        if (!*known) {
            continue;
        }
        names.append(std::move(*name));
    }
    // The folder is the same for every entry, so the names alone decide the order.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return PKWCompareFilenames(a, b) < 0; });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        paths.append(PKWAppendingPathComponent(folder, name));
    }
    return paths;
}
