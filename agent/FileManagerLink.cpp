// SPDX-License-Identifier: MIT
// Reading and setting the file manager's selection, and giving it the front again.
#include "agent/Agent.h"
#include "platform/FileManagerScripts.h"

std::optional<QString> PKWAgent::currentSelectionPath()
{
    if (!_selectionScript) {
        return std::nullopt;
    }
    std::optional<QString> text = _selectionScript->executeAndReturnError();
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

void PKWAgent::syncSelectionToPath(const QString &path)
{
    noteSelectionAskedWhileShown(path);
    const std::unique_ptr<PKWScript> script =
        _ports.script->initWithSource(PKWSelectionSettingScriptForPath(path));
    if (script) {
        (void)script->executeAndReturnError();
    }
}

void PKWAgent::refocusFileManager()
{
    const QString fileManager = QString::fromUtf8(kPKWFinderApplicationName);
    PKWProcessSerialNumber psn{0, kNoProcess};
    while (_ports.processManager->GetNextProcess(psn) == noErr) {
        std::optional<QString> name;
        if (_ports.processManager->CopyProcessName(psn, name) != noErr || !name) {
            continue;
        }
        // Exact, case-sensitive: "finder" is some other program.
        if (*name != fileManager) {
            continue;
        }
        if (_ports.processManager->SetFrontProcess(psn) == noErr) {
            return;
        }
        break;
    }
    (void)_ports.workspace->launchApplication(fileManager);
}
