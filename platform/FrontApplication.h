// SPDX-License-Identifier: MIT
// The front application: which application owns the active window, and a notice each time
// another window becomes the active one.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct PKWFrontApplication {
    // The active window's class, else its process's name; empty when neither is known.
    QString name;
    // The window's instance name (the first part of its class hint); empty when unknown.
    QString instanceName;
    // The window belongs to a known file manager.
    bool isFileManager = false;
    // The process that owns the window; 0 when unknown.
    std::uint32_t pid = 0;

    bool operator==(const PKWFrontApplication &) const = default;
};

// Why the change notice cannot be had. The numbers are this program's own; the agent's log
// line names them.
enum class PKWFrontWatchFailure : int {
    noDisplay = 1,                // no desktop to ask
    activeWindowNotReported = 2,  // the window manager does not say which window is active
    changesNotReported = 3,       // the desktop refused to report the changes
    noAccessibilityBus = 4,       // Wayland: the accessibility bus, which tells, is not there
};

class PKWFrontApplicationPort {
public:
    virtual ~PKWFrontApplicationPort() = default;
    // The application of the active window; nothing when no window is active or the desktop
    // cannot tell.
    virtual std::optional<PKWFrontApplication> frontApplication() = 0;
    // From now on changed runs on the calling (main) thread each time another window becomes
    // the active one; the same window made active again is no change. Nothing on success, the
    // reason otherwise (changed is then never called). One watch at a time: a new one
    // replaces the last.
    virtual std::optional<PKWFrontWatchFailure> startWatching(std::function<void()> changed) = 0;
    // changed is not called any more.
    virtual void stopWatching() = 0;
};

// The real one: on X11 the window manager's active window (_NET_ACTIVE_WINDOW) on the X
// display; on Wayland the window the accessibility bus reports active.
PKWFrontApplicationPort &PKWSystemFrontApplication();
