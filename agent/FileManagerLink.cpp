// SPDX-License-Identifier: MIT
// Reading and setting the file manager's selection, and giving it the front again.
#include "agent/Agent.h"

#include "text/UserText.h"

#include <utility>

namespace {

const char kSelectionUnreadableLine[] = "Peekwell: 選択項目を読み取れませんでした";

}  // namespace

std::optional<QString> PKWAgent::currentSelectionPath()
{
    if (!_selectionReadable) {
        return std::nullopt;
    }
    PKWSelectionReading reading = _ports.fileManager->readSelection();
    if (!reading.answered) {
        // A taken Space that shows nothing must say why, but a bus that stays away must not
        // fill the log: once per run of failures.
        tellSelectionUnreadable();
        // The bus may have gone, or the file manager left it: found out now, the presses
        // that follow are the file manager's own.
        pollFrontApp();
        return std::nullopt;
    }
    _toldSelectionUnreadable = false;
    // Nothing selected is the user's answer, not a failure: no line.
    if (reading.path.isEmpty()) {
        return std::nullopt;
    }
    return std::move(reading.path);
}

void PKWAgent::lookWhetherSelectionReachable(const PKWFrontApplication &front)
{
    const bool unreachable = !_ports.fileManager->selectionReachable(front);
    if (unreachable == _selectionUnreachable) {
        return;
    }
    _selectionUnreachable = unreachable;
    if (unreachable) {
        tellSelectionUnreadable();
    } else {
        // Reachable again: the run of failures is over.
        _toldSelectionUnreadable = false;
    }
}

void PKWAgent::tellSelectionUnreadable()
{
    if (!_toldSelectionUnreadable) {
        _toldSelectionUnreadable = true;
        _ports.log->writeLine(PKWText(kSelectionUnreadableLine));
    }
}

void PKWAgent::syncSelectionToPath(const QString &path)
{
    noteSelectionAskedWhileShown(path);
    // A file the file manager cannot select is passed over, as before.
    (void)_ports.fileManager->select(path);
}

void PKWAgent::refocusFileManager()
{
    // Nothing else when it does not come: a dismissal never starts a file manager.
    (void)_ports.fileManager->raise();
}
