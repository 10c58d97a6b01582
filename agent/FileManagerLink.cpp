// SPDX-License-Identifier: MIT
// Reading and setting the file manager's selection, and giving it the front again.
#include "agent/Agent.h"

std::optional<QString> PKWAgent::currentSelectionPath()
{
    if (!_selectionReadable) {
        return std::nullopt;
    }
    std::optional<QString> path = _ports.fileManager->selectedPath();
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    return path;
}

void PKWAgent::syncSelectionToPath(const QString &path)
{
    noteSelectionAskedWhileShown(path);
    // A file the file manager cannot select is passed over, as before.
    (void)_ports.fileManager->select(path);
}

void PKWAgent::refocusFileManager()
{
    if (_ports.fileManager->raise()) {
        return;
    }
    (void)_ports.fileManager->launch();
}
