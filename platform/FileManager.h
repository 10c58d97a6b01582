// SPDX-License-Identifier: MIT
// The desktop's file manager: its selection read and set, its window brought to the front,
// and which front application is one. Nothing here starts a file manager.
//
// readSelection() and select() answer what the file manager's own scripting would for "the
// POSIX path of the first item of the selection, or the empty text" and "set the selection to
// this one file, errors swallowed" (the two texts are quoted in
// platform/linux/DesktopFileManager.h); nothing carries a script.
#pragma once

#include "platform/FrontApplication.h"

#include <QString>

#include <optional>
#include <utility>

// One look at the file manager's selection: whether it could be read at all, and what it holds.
struct PKWSelectionReading {
    // A file manager window answered over the accessibility bus.
    bool answered = false;
    // The first selected item's path; empty when nothing usable is selected or nothing answered.
    QString path;
};

class PKWFileManagerPort {
public:
    virtual ~PKWFileManagerPort() = default;
    // The full path of the front file manager window's first selected item (a folder's ends in
    // "/"), as the file manager has it: not trimmed, not checked to exist. Not answered when no
    // file manager window or no accessibility bus answers; answered with the empty path when
    // nothing usable is selected.
    virtual PKWSelectionReading readSelection() = 0;
    // The path alone: nothing when nothing usable is selected or nothing answered.
    std::optional<QString> selectedPath()
    {
        PKWSelectionReading reading = readSelection();
        if (!reading.answered || reading.path.isEmpty()) {
            return std::nullopt;
        }
        return std::move(reading.path);
    }
    // Whether front's selection can be asked for at all: the accessibility bus is there and
    // front's process is on it (the bus may have been restarted since the file manager
    // joined it, and a file manager does not always join again). Cheap while the answer is
    // yes: a process found on the bus is not looked for again on the same connection until a
    // read of the selection goes unanswered. May ask the bus otherwise, so never from the
    // keyboard tap.
    virtual bool selectionReachable(const PKWFrontApplication &front) = 0;
    // Selects the file at path, exactly as given, alone, in the front file manager window.
    // True when the file manager took the selection.
    virtual bool select(const QString &path) = 0;
    // Brings a running file manager's window to the front: the first process, in the desktop's
    // order, that is a file manager; when that one cannot come to the front no other is tried.
    // False when none is running or it did not come, and always where the desktop lets no
    // program bring another's window to the front (Wayland).
    virtual bool raise() = 0;
    // Whether front (as the front-application port describes it) is a file manager.
    virtual bool isFileManager(const PKWFrontApplication &front) const = 0;
};

// The real one: the file manager seen through the accessibility bus and the X display's
// processes.
PKWFileManagerPort &PKWSystemFileManager();
