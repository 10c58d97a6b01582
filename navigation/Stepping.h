// SPDX-License-Identifier: MIT
// Folder stepping: the sorted list of a folder's previewable files.
#pragma once

#include <QString>
#include <QStringList>

// The full paths of the previewable entries of folder, sorted by PKWCompareFilenames. An entry
// counts when its name does not begin with "." and its extension (lower-cased) names a preview
// kind; no entry is opened or tested for being a plain file, so a package folder such as
// "Notes.rtfd" counts like a file. A folder that cannot be read has no entries. Names that are
// not valid UTF-8 are left out: no path made of them would open the file again.
QStringList PKWPreviewableSiblingsInFolder(const QString &folder);

// The folder of path: path without its last component (trailing slashes ignored), "/" for a
// path in the root folder, empty for a bare name.
QString PKWDeletingLastPathComponent(const QString &path);

// folder joined with name by one slash ("/" + "a" is "/a", "" + "a" is "a").
QString PKWAppendingPathComponent(const QString &folder, const QString &name);
