// SPDX-License-Identifier: MIT
// Reading the first bytes of a file without ever blocking on it.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads up to maxBytes from the start of the regular file at path and closes it again, through
// the files port (PKWReadRegularFilePrefix, platform/Files.h).
// Answers nothing when the file cannot be opened or read. Only regular files are read: a
// folder, FIFO, socket or device counts as a file that cannot be opened, so no preview ever
// waits on a pipe with no writer or reads a device.
std::optional<QByteArray> PKWReadFilePrefix(const QString &path, qint64 maxBytes);
