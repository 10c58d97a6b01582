// SPDX-License-Identifier: MIT
// Folder stepping: the sorted list of a folder's previewable files and its order.
#pragma once

#include <QString>
#include <QStringList>

// The sibling order, as the sort function of the list (context is ignored). Letters compare
// without regard to case and runs of decimal digits by their value, so "img2" sorts before
// "img10" and "a.txt" before "B.txt". Names that still compare equal ("a.txt" and "A.txt",
// "img02" and "img2") are ordered by their exact UTF-16 text, so the order is total and a sort
// gives the same list on every run. Answers -1, 0 or +1; 0 only for identical strings.
int PKWCompareFilenames(const QString &first, const QString &second, void *context);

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
