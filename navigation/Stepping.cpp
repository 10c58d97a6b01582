// SPDX-License-Identifier: MIT
// The arrow keys' step through the previewable files of the current folder.
#include "navigation/Stepping.h"

#include "app/AppDelegate.h"
#include "classify/PathNames.h"
#include "classify/PreviewKind.h"
#include "platform/Beep.h"
#include "text/TextDecoding.h"

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QHash>
#include <QStringView>

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace {

// A step gives up after this many candidates in a row that could not be shown.
constexpr int kMaxStepTries = 40;

bool isDecimalDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

char16_t caseFolded(char16_t unit)
{
    if (unit < 0x80) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
    }
    // Folding one UTF-16 unit at a time: a lone surrogate folds to itself.
    return static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(unit)));
}

int sign(qsizetype value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The order without its tie-break: case-folded units, digit runs by value. Each name reads as a
// sequence of tokens (a folded unit, or a number) compared one by one, so this is a consistent
// preorder: a digit compared with any other unit gives the same answer whichever digit it is.
int compareIgnoringCaseAndDigitWidth(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t ua = a[i].unicode();
        const char16_t ub = b[j].unicode();
        if (isDecimalDigit(ua) && isDecimalDigit(ub)) {
            // Leading zeros do not change a number's value.
            while (i < a.size() && a[i] == u'0') {
                ++i;
            }
            while (j < b.size() && b[j] == u'0') {
                ++j;
            }
            qsizetype endA = i;
            while (endA < a.size() && isDecimalDigit(a[endA].unicode())) {
                ++endA;
            }
            qsizetype endB = j;
            while (endB < b.size() && isDecimalDigit(b[endB].unicode())) {
                ++endB;
            }
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            for (; i < endA; ++i, ++j) {
                if (a[i] != b[j]) {
                    return a[i] < b[j] ? -1 : 1;
                }
            }
            continue;
        }
        const char16_t fa = caseFolded(ua);
        const char16_t fb = caseFolded(ub);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    return sign((a.size() - i) - (b.size() - j));
}

struct DirectoryCloser {
    void operator()(DIR *directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

// The names of folder's direct entries in the order the file system lists them, without "."
// and "..". A folder that cannot be opened has none.
QList<QByteArray> directoryContentsAtPath(const QString &folder)
{
    QList<QByteArray> names;
    const DirectoryHandle directory(opendir(QFile::encodeName(folder).constData()));
    if (!directory) {
        return names;
    }
    while (const dirent *entry = readdir(directory.get())) {
        const char *name = entry->d_name;
        if ((name[0] == '.' && name[1] == '\0') ||
            (name[0] == '.' && name[1] == '.' && name[2] == '\0')) {
            continue;
        }
        names.append(QByteArray(name));
    }
    return names;
}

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

int PKWCompareFilenames(const QString &first, const QString &second, void * /*context*/)
{
    const int order = compareIgnoringCaseAndDigitWidth(first, second);
    if (order != 0) {
        return order;
    }
    return sign(QStringView(first).compare(QStringView(second), Qt::CaseSensitive));
}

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
    for (const QByteArray &bytes : directoryContentsAtPath(folder)) {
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
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return PKWCompareFilenames(a, b, nullptr) < 0;
    });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        paths.append(PKWAppendingPathComponent(folder, name));
    }
    return paths;
}

void PKWAppDelegate::stepPreviewBy(int delta)
{
    if (_stepping || !_previewVisible || !_currentPath) {
        return;
    }
    _stepping = true;
    doStepPreviewBy(delta);
    _stepping = false;
}

void PKWAppDelegate::doStepPreviewBy(int delta)
{
    const QString folder = PKWDeletingLastPathComponent(*_currentPath);
    if (!_navFiles || !_navDir || *_navDir != folder) {
        QStringList siblings = PKWPreviewableSiblingsInFolder(folder);
        _navFiles = std::move(siblings);
        _navDir = folder;
    }

    const qsizetype n = _navFiles->size();
    if (n < 2) {
        return;
    }
    qsizetype found = _navFiles->indexOf(*_currentPath);
    if (found < 0) {
        const QString currentName = PKWLastPathComponent(*_currentPath);
        for (qsizetype k = 0; k < n; ++k) {
            if (PKWLastPathComponent(_navFiles->at(k)) == currentName) {
                found = k;
                break;
            }
        }
    }
    if (found < 0) {
        return;
    }

    int tries = 0;
    for (qsizetype i = found + delta; i >= 0 && i < n && tries < kMaxStepTries;
         i += delta, ++tries) {
        // A dismissal inside a presenter call (while a builder waits for a tool) drops the list:
        // the remaining tries then have no candidate. Each candidate is our own copy, as the
        // list it came from may go while it is being shown.
        if (!_navFiles || i >= _navFiles->size()) {
            continue;
        }
        const QString candidate = _navFiles->at(i);
        if (_currentPath && candidate == *_currentPath) {
            continue;
        }
        if (showPreviewForPath(candidate, /*keepingPlacement=*/true)) {
            syncFinderSelectionToPath(candidate);
            return;
        }
    }
    _ports.beep->beep();
}
