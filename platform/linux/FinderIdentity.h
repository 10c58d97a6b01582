// SPDX-License-Identifier: MIT
// Which applications play the Finder on this desktop: the known file managers, and any
// application that calls itself Finder.
#pragma once

#include "platform/linux/X11Windows.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// True for the name of a known file manager (a program, process or window class name, in any
// letter case: Caja, Thunar, Nemo, PCManFM, PCManFM-Qt, Dolphin, Nautilus) and for "Finder"
// exactly.
bool PKWIsKnownFileManager(const QString &name);

// The name a process runs under: its command name or, where the kernel cut that short, the file
// name of its program. Nothing when the process is gone.
std::optional<QString> PKWProcessNameOf(std::uint32_t pid);

// True when the window belongs to a file manager, by its owner's process name or its class.
bool PKWIsFileManagerWindow(const PKWX11WindowInfo &window);

// The application of the active window: "NSApplicationName" (the window's class, else its
// process's name; "Finder" for a file manager) and "NSApplicationBundleIdentifier" (the
// window's instance name). Empty when no window is active.
QHash<QString, QString> PKWActiveApplicationOfDisplay(PKWX11Windows &windows);
