// SPDX-License-Identifier: MIT
// The file system as the previews need it: the first bytes of a file, the names in a folder,
// and whether a path is a regular file. None of these ever waits on a FIFO or reads a device.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Reads up to maxBytes from the start of the regular file at path and closes it again.
// Answers nothing when the file cannot be opened or read. Only regular files are read: a
// folder, FIFO, socket or device counts as a file that cannot be opened.
std::optional<QByteArray> PKWReadRegularFilePrefix(const QString &path, qint64 maxBytes);

// The names of folder's direct entries as the file system holds them (bytes, in any encoding)
// and in the order it lists them, without "." and "..". A folder that cannot be opened has none.
QList<QByteArray> PKWFolderEntryNames(const QString &folder);

// True when path leads (through any symbolic links) to a regular file.
bool PKWIsRegularFile(const QString &path);
