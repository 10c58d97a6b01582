// SPDX-License-Identifier: MIT
#include "platform/linux/DesktopFileManager.h"

#include "platform/linux/FileManagerIdentity.h"
#include "platform/linux/SessionType.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<PKWDesktopFileManager> &systemFileManager()
{
    static std::unique_ptr<PKWDesktopFileManager> fileManager;
    return fileManager;
}

}  // namespace

PKWDesktopFileManager::PKWDesktopFileManager(std::unique_ptr<PKWProcessList> processes)
    : _processes(std::move(processes))
{
}

PKWSelectionReading PKWDesktopFileManager::readSelection()
{
    std::optional<QString> path = _atspi.selectionPath();
    if (!path) {
        // The file manager may have left the bus: the next look asks it afresh.
        _atspi.forgetApplications();
        return {};
    }
    return {.answered = true, .path = std::move(*path)};
}

bool PKWDesktopFileManager::selectionReachable(const PKWFrontApplication &front)
{
    return _atspi.reachable(front.pid);
}

bool PKWDesktopFileManager::select(const QString &path)
{
    return _atspi.selectPath(path);
}

bool PKWDesktopFileManager::raise()
{
    // Wayland lets no program bring another's window to the front; the X display there holds
    // only X11 programs, whose raising would take the focus past the compositor's choice.
    if (!_processes || PKWToolkitRunsOnWayland()) {
        return false;
    }
    for (const std::uint32_t pid : _processes->processes()) {
        const std::optional<QString> name = _processes->nameOf(pid);
        if (!name || !PKWIsKnownFileManager(*name)) {
            continue;
        }
        // The first file manager only: one that does not come to the front ends the walk.
        return _processes->bringToFront(pid);
    }
    return false;
}

bool PKWDesktopFileManager::isFileManager(const PKWFrontApplication &front) const
{
    return front.isFileManager;
}

PKWFileManagerPort &PKWSystemFileManager()
{
    std::unique_ptr<PKWDesktopFileManager> &fileManager = systemFileManager();
    if (!fileManager) {
        fileManager = std::make_unique<PKWDesktopFileManager>();
        // Its bus connection goes with the application, not after it.
        qAddPostRoutine([] { systemFileManager().reset(); });
    }
    return *fileManager;
}
