// SPDX-License-Identifier: MIT
// What file managers' widgets say about the folder a window shows and the item selected in it,
// read from their texts alone: window titles, location entries, path bars, KDE's location bar
// and places, status bars. No bus and no display: each reader takes the texts the bus walk
// (platform/linux/AtspiFileManager.cpp) gathered, and answers only folders that exist.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The folder a window title names: the title, or the part before a " - " or " — " separator,
// when that is an absolute path ("~/" counts as the home folder) of an existing folder.
std::optional<QString> PKWFolderFromTitle(const QString &title, const QString &home);

// The folder a location entry names: an absolute path, a "~/" path or a file: URL of an
// existing folder.
std::optional<QString> PKWFolderFromLocationText(const QString &text, const QString &home);

// The folder a path bar names, from its buttons' labels in child order and the index of the
// checked one. Path bars list their buttons root first or deepest first; the root button reads
// "/" or "File System" or shows only an icon (no label), or the chain starts at the home
// folder's button. Answers the first reading (either order) that names an existing folder.
std::optional<QString> PKWFolderFromPathBar(const QStringList &labels, int checked,
                                            const QString &home);

// The one selected item's name a status bar shows ("\"name\"  |  2 bytes  |  ..."), for views
// that expose no items (Thunar's icon and compact views). Nothing for any other text.
std::optional<QString> PKWSelectedNameFromStatusText(const QString &text);

// A local place of KDE's places panel: its name and its folder.
struct PKWPlace {
    QString name;
    QString path;
};

// The local places of a KDE places file (XBEL: bookmarks with a file: URL and a title).
std::vector<PKWPlace> PKWLocalPlacesFromXbel(const QByteArray &xbel);

// The folders KDE's location bar may name, from its buttons' labels in order (the first is the
// place the folder lies in, "/" for the root; the last is the folder shown) and the window's
// caption (the folder's name, or the place's when the folder is one). The first label is looked
// up among the places by name; a name not found (a place shown translated) tries every place, the
// home folder and the root. Each answer is an existing folder, given once; none when the last
// label is not the caption.
std::vector<QString> PKWFoldersFromBreadcrumbs(const QStringList &labels, const QString &caption,
                                               const std::vector<PKWPlace> &places,
                                               const QString &home);

// The caption a KDE window title leads with: the title up to its last em dash between blanks
// (before the application's name), else the whole title.
QString PKWCaptionFromKdeTitle(const QString &title);

// The path of name inside folder, with one slash between them (none added after the root).
QString PKWJoinPath(const QString &folder, const QString &name);
