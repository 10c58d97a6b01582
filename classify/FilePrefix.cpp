// SPDX-License-Identifier: MIT
#include "classify/FilePrefix.h"

#include "platform/Files.h"

// Passes path and limit through and returns the files port's answer unchanged.
std::optional<QByteArray> PKWReadFilePrefix(const QString &path, qint64 maxBytes)
{
    return PKWReadRegularFilePrefix(path, maxBytes);
}
