// SPDX-License-Identifier: MIT
#include "platform/linux/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// The key/value lines of one group of an ini-like file (desktop entries, mimeapps.list).
QHash<QString, QString> readGroup(const QString &path, const QString &group)
{
    // A file that can't be opened gives the same empty result as one without the group, so callers
    // need no separate check for missing files.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return values;
    }
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inGroup = line.mid(1, line.size() - 2) == group;
            continue;
        }
        // Only the first equals sign splits the line, so "Exec=env A=1 foo" keeps "env A=1 foo" as
        // its value. A line without one, or with nothing before it, is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins, even when the group's header appears more than
        // once.
        if (!values.contains(key)) {
            values.insert(key, line.mid(equals + 1).trimmed());
        }
    }
    return values;
}

// Splits a colon-separated variable into its absolute paths, in order. The fallback stands in only
// for an unset or empty variable: one that holds nothing but relative paths gives an empty list.
QStringList environmentPaths(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList paths;
    for (const QString &path :
         (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(path)) {
            paths.append(path);
        }
    }
    return paths;
}

// A relative XDG_CONFIG_HOME is dropped by environmentPaths and so ends in the home folder's
// default, just like an unset one.
QString configHome()
{
    const QStringList home = environmentPaths("XDG_CONFIG_HOME", {});
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home.front();
}

QString dataHome()
{
    const QStringList home = environmentPaths("XDG_DATA_HOME", {});
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home.front();
}

// The application folders, most important first.
QStringList applicationDirs()
{
    QStringList dirs{dataHome() + QStringLiteral("/applications")};
    for (const QString &dir :
         environmentPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))) {
        dirs.append(dir + QStringLiteral("/applications"));
    }
    return dirs;
}

// The entry installed under that desktop file id ("org.gnome.Nautilus.desktop"); an id with
// dashes may also name a sub-folder ("kde-foo.desktop" as kde/foo.desktop).
std::optional<QString> installedEntry(const QString &id)
{
    if (id.isEmpty() || id.contains(u'/') || !id.endsWith(QStringLiteral(".desktop"))) {
        return std::nullopt;
    }
    for (const QString &dir : applicationDirs()) {
        // Both spellings are tried in one folder before the next folder is looked at, so an entry
        // in the user's own folder hides a system one of the same id.
        QStringList candidates{dir + u'/' + id};
        if (id.contains(u'-')) {
            QString nested = id;
            candidates.append(dir + u'/' + nested.replace(u'-', u'/'));
        }
        for (const QString &candidate : candidates) {
            if (QFileInfo(candidate).isFile()) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

// Lower-cased because the desktop-specific mimeapps.list names are written that way; the
// variable's order is kept, as it ranks the desktops.
QStringList currentDesktops()
{
    QStringList desktops;
    for (const QString &name :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)) {
        desktops.append(name.toLower());
    }
    return desktops;
}

// The mimeapps.list files in the order freedesktop.org's MIME applications standard gives.
QStringList mimeappsLists()
{
    QStringList folders{configHome()};
    folders.append(environmentPaths("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")));
    folders.append(dataHome() + QStringLiteral("/applications"));
    for (const QString &dir :
         environmentPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))) {
        folders.append(dir + QStringLiteral("/applications"));
    }
    QStringList lists;
    for (const QString &folder : folders) {
        // With XDG_CURRENT_DESKTOP set to "ubuntu:GNOME", each folder gives ubuntu-mimeapps.list,
        // gnome-mimeapps.list and then mimeapps.list. The folder still outranks the desktop: a
        // plain list in an earlier folder comes before a desktop's list in a later one.
        for (const QString &desktop : currentDesktops()) {
            lists.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        }
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return lists;
}

// An empty category accepts the entry without reading its file. Otherwise the name must equal one
// whole item of the list, case included.
bool hasCategory(const QString &entryPath, const QString &category)
{
    if (category.isEmpty()) {
        return true;
    }
    const QHash<QString, QString> entry = readGroup(entryPath, QStringLiteral("Desktop Entry"));
    return entry.value(QStringLiteral("Categories")).split(u';').contains(category);
}

}  // namespace

// Splits the line in one pass, tracking whether a word has begun and whether a quote is open.
// Quotes may start mid-word, so foo --name="a b" %U gives the two words foo and --name=a b. An
// unclosed quote, or a line that leaves no words, gives nothing.
std::optional<QStringList> PKWCommandFromDesktopExec(const QString &exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                // The closing quote doesn't end the word; only a space or tab outside quotes does.
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                // Inside quotes a backslash is dropped only before a quote, backtick, dollar sign
                // or backslash; before anything else it stays as text.
                word += exec.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == u'"') {
            // A percent sign that ends the line has no code after it and is kept as text. A code
            // inside a longer word vanishes alone, so --file=%f leaves --file=.
            quoted = true;
        } else if (c == u'%' && i + 1 < exec.size()) {
            // A field code: "%%" is a percent sign, every other one stands for nothing here.
            if (exec.at(++i) == u'%') {
                word += u'%';
            }
        } else {
            word += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (inWord) {
        words.append(word);
    }
    // A field code alone as an argument leaves an empty word: it goes with its code.
    QStringList command;
    for (const QString &w : std::as_const(words)) {
        if (!w.isEmpty()) {
            command.append(w);
        }
    }
    if (command.isEmpty()) {
        return std::nullopt;
    }
    return command;
}

// Searches in two rounds: the defaults set in the mimeapps.list files, then the installed
// applications that mimeinfo.cache lists for the type. The wanted category filters only the second
// round, so a set default is taken whatever its categories. In both, an entry must yield a command
// to count.
std::optional<QString> PKWDefaultDesktopEntryForMimeType(const QString &mimeType,
                                                         const QString &wantedCategory)
{
    for (const QString &list : mimeappsLists()) {
        const QHash<QString, QString> defaults =
            readGroup(list, QStringLiteral("Default Applications"));
        for (const QString &id : defaults.value(mimeType).split(u';', Qt::SkipEmptyParts)) {
            // A hidden or broken entry counts as not installed: the next one is tried.
            std::optional<QString> entry = installedEntry(id.trimmed());
            if (entry && PKWCommandOfDesktopEntry(*entry)) {
                return entry;
            }
        }
    }
    for (const QString &dir : applicationDirs()) {
        const QHash<QString, QString> cache =
            readGroup(dir + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"));
        for (const QString &id : cache.value(mimeType).split(u';', Qt::SkipEmptyParts)) {
            std::optional<QString> entry = installedEntry(id.trimmed());
            if (entry && hasCategory(*entry, wantedCategory) && PKWCommandOfDesktopEntry(*entry)) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

std::optional<QStringList> PKWCommandOfDesktopEntry(const QString &path)
{
    const QHash<QString, QString> entry = readGroup(path, QStringLiteral("Desktop Entry"));
    // This also covers an unreadable file, whose empty group has no Type.
    if (entry.value(QStringLiteral("Type")) != QStringLiteral("Application") ||
        entry.value(QStringLiteral("Hidden")) == QStringLiteral("true")) {
        return std::nullopt;
    }
    // The value's own escapes come first; the quoting rules then apply to the result.
    QString exec;
    const QString raw = entry.value(QStringLiteral("Exec"));
    // Undoing these escapes first matters where both layers apply: a quoted \\$ in the file
    // becomes \$ here, and the quoting rules then make it a plain dollar sign.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw.at(++i);
            switch (next.unicode()) {
                case u's': exec += u' '; break;
                case u'n': exec += u'\n'; break;
                case u't': exec += u'\t'; break;
                case u'r': exec += u'\r'; break;
                case u'\\': exec += u'\\'; break;
                // An unknown escape keeps its backslash, so that \" reaches the quoting rules
                // intact instead of turning into a bare quote that would end the argument early.
                default:
                    exec += u'\\';
                    exec += next;
                    break;
            }
            continue;
        }
        exec += raw.at(i);
    }
    return PKWCommandFromDesktopExec(exec);
}
