// SPDX-License-Identifier: MIT
// The pieces of a path the program looks at: its last component and that component's
// extension (trailing slashes never count as part of the last component, "Notes.rtfd/"); and
// the local paths that URIs name.
#pragma once

#include <QString>
#include <QStringList>

// The last path component: "/a/b.txt" -> "b.txt", "/a/Notes.rtfd/" -> "Notes.rtfd", "/" -> "/".
QString PKWLastPathComponent(const QString &path);

// The text after the last period of the last component, or empty when it has none.
// A name that begins with its only period (".gitignore", ".editorconfig") has the text after
// that period as its extension, so such files match the entries "gitignore" and "editorconfig"
// of the text list. This rule holds for the whole program (classification and stepping).
QString PKWPathExtension(const QString &path);

// The local file paths among uris (file: URIs and absolute paths). Anything else (http:, a
// remote host, a relative path) is dropped: Peekwell previews local files and fetches nothing.
QStringList PKWLocalPathsFromURIs(const QStringList &uris);
