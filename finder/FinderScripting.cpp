// SPDX-License-Identifier: MIT
// Reading and setting the file manager's selection, and giving it the front again.
#include "finder/FinderScripting.h"

#include "app/AppDelegate.h"
#include "platform/ProcessManager.h"
#include "platform/Script.h"
#include "platform/Workspace.h"
#include "text/StringRules.h"

// Drives the Finder in two ways: AppleScript run through the script port for the selection, and
// the process list for the front. The reading script is fixed, and enterAgentMode prepares it in
// _selectionScript; the setting script is built afresh for each path. Reading reports the first
// selected item only, and an empty string stands for both no selection and a script error.
const char kPKWSelectionScriptSource[] =
    "tell application \"Finder\"\n"
    "  try\n"
    "    set sel to selection as list\n"
    "    if (count of sel) is 0 then return \"\"\n"
    "    return POSIX path of ((item 1 of sel) as alias)\n"
    "  on error\n"
    "    return \"\"\n"
    "  end try\n"
    "end tell";

// The placeholder sits inside a quoted AppleScript literal, so the path must be escaped before it
// goes in.
const char kPKWSelectionSettingScriptFormat[] =
    "tell application \"Finder\"\n"
    "  try\n"
    "    set selection to {(POSIX file \"%@\") as alias}\n"
    "  end try\n"
    "end tell";

const char kPKWFinderApplicationName[] = "Finder";

QString PKWEscapeForScriptString(const QString &path)
{
    // For example, a"b\c becomes a\"b\\c. In the other order the quote's new backslash would be
    // doubled, and the quote would end the literal.
    QString escaped = path;
    // Backslashes first, so the ones added for the quotes are not doubled again.
    (void)PKWReplaceAll(escaped, QStringLiteral("\\"), QStringLiteral("\\\\"));
    (void)PKWReplaceAll(escaped, QStringLiteral("\""), QStringLiteral("\\\""));
    return escaped;
}

QString PKWSelectionSettingScriptForPath(const QString &path)
{
    // One substitution at the format's only placeholder: a "%@" inside the path stays as it is.
    QString source = QString::fromUtf8(kPKWSelectionSettingScriptFormat);
    const qsizetype placeholder = source.indexOf(QStringLiteral("%@"));
    source.replace(placeholder, 2, PKWEscapeForScriptString(path));
    return source;
}

std::optional<QString> PKWAppDelegate::currentFinderSelectionPath()
{
    if (!_selectionScript) {
        return std::nullopt;
    }
    std::optional<QString> text = _selectionScript->executeAndReturnError();
    // A failed run and the script's empty answer both come out as no selection.
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

void PKWAppDelegate::syncFinderSelectionToPath(const QString &path)
{
    noteSelectionAskedWhileShown(path);
    const std::unique_ptr<PKWScript> script =
        _ports.script->initWithSource(PKWSelectionSettingScriptForPath(path));
    if (script) {
        (void)script->executeAndReturnError();
    }
}

void PKWAppDelegate::refocusFinder()
{
    const QString finder = QString::fromUtf8(kPKWFinderApplicationName);
    // kNoProcess starts the walk; GetNextProcess moves psn on in place until it answers something
    // other than noErr.
    PKWProcessSerialNumber psn{0, kNoProcess};
    while (_ports.processManager->GetNextProcess(psn) == noErr) {
        std::optional<QString> name;
        if (_ports.processManager->CopyProcessName(psn, name) != noErr || !name) {
            continue;
        }
        // Exact, case-sensitive: "finder" is some other program.
        if (*name != finder) {
            continue;
        }
        if (_ports.processManager->SetFrontProcess(psn) == noErr) {
            return;
        }
        // A refused switch ends the search and falls through to the launch request, as does a list
        // without the Finder.
        break;
    }
    (void)_ports.workspace->launchApplication(finder);
}
