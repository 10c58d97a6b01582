// SPDX-License-Identifier: MIT
// Which applications are file managers on this desktop: the known file managers, and the
// program that runs as "Finder" exactly (the tests' stand-in file manager).
#pragma once

#include "platform/FrontApplication.h"
#include "platform/linux/X11Windows.h"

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

// True when the application of process pid (0: unknown) named name (empty: unknown) is a file
// manager, by its process's name or its own.
bool PKWIsFileManagerApplication(std::uint32_t pid, const QString &name);

// True when the window belongs to a file manager, by its owner's process name or its class.
bool PKWIsFileManagerWindow(const PKWX11WindowInfo &window);

// The application of the active window: its class, else its process's name; its instance
// name; whether it is a file manager's; its process. Nothing when no window is active.
std::optional<PKWFrontApplication> PKWFrontApplicationOfDisplay(PKWX11Windows &windows);
