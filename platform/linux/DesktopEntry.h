// SPDX-License-Identifier: MIT
// Desktop entries (the .desktop files of the freedesktop.org standards): finding the
// default application for a MIME type and turning its Exec line into a command.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command of an Exec value, split into the program and its arguments with the quoting
// rules of the freedesktop.org Desktop Entry standard; the field codes (%f, %U, %i, ...) are
// dropped, as the application is started with no file. Nothing when the value is malformed (an open
// quote) or holds no program.
std::optional<QStringList> PKWCommandFromDesktopExec(const QString &exec);

// The full path of the desktop entry that opens mimeType by default: the first installed entry
// named in the mimeapps.list files (the desktop's own first) of $XDG_CONFIG_HOME,
// $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications and $XDG_DATA_DIRS/applications; failing those,
// the first entry of the mimeinfo.cache files that lists the category wantedCategory (any
// entry when it is empty). Hidden entries and entries with no command to run count as not
// installed.
std::optional<QString> PKWDefaultDesktopEntryForMimeType(const QString &mimeType,
                                                         const QString &wantedCategory);

// The command of the desktop entry at path, when it is an application that is not hidden.
std::optional<QStringList> PKWCommandOfDesktopEntry(const QString &path);
