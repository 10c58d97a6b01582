// SPDX-License-Identifier: MIT
// The agent: watches for a plain Space press while the file manager is in front, previews the
// file manager's selection through the preview controller, lets the file manager's selection
// follow the preview's steps and gives the file manager the front again on dismissal. It also
// answers the file managers that call a previewer themselves.
#pragma once

#include "agent/SpaceRule.h"
#include "platform/Ports.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

class PKWPreviewController;
class QTimer;

class PKWAgent : public QObject {
    Q_OBJECT

public:
    // The agent drives controller, which must outlive it.
    PKWAgent(const PKWPorts &ports, PKWPreviewController &controller);
    // Teardown, in the fixed order: timer, switch handler, tap, previewer requests, script.
    ~PKWAgent() override;

    // Sets everything up in order: the accessibility check, the selection script, the keyboard
    // tap (disabled), the front-switch notice (else a faster poll), the poll timer, the
    // previewer requests, a first poll. Answers the alert's message when the agent cannot
    // work (accessibility off, no keyboard tap); nothing once it runs.
    std::optional<QString> start();

    // --- The Space-key watch (agent/SpaceKeyWatch.cpp) ---
    // The situation of this moment, from the ports' kept answers (no bus call, no wait).
    PKWSpaceSituation currentSituation();
    bool shouldConsumeSpaceKey();
    // Run after a taken Space press: dismisses a shown preview, else previews the file
    // manager's selection when the file manager is still in front.
    void togglePreviewFromSpaceKey();
    bool fileManagerIsFrontmost();
    // Keeps the tap enabled exactly while the rule would take Space.
    void pollFrontApp();
    void reenableEventTap();

    // --- The file-manager link (agent/FileManagerLink.cpp) ---
    // The file manager's first selected item, or nothing (no selection script, a failed run or
    // an empty answer).
    std::optional<QString> currentSelectionPath();
    // Asks the file manager to select path; the outcome is not looked at.
    void syncSelectionToPath(const QString &path);
    // Brings the file manager to the front, launching it where no process of it takes the front.
    void refocusFileManager();

    // --- Requests of file managers that call a previewer themselves (agent/PreviewRequests.cpp)
    // A request to preview uri (a local file's URI or path), from the file manager's window
    // parentWindow (0: unknown). With closeIfShown a shown preview is dismissed instead.
    void previewRequestedForURI(const QString &uri, bool closeIfShown, std::uint32_t parentWindow);
    void closeRequested();

    PKWScript *selectionScript() const { return _selectionScript.get(); }
    PKWEventTap *eventTap() const { return _eventTap.get(); }
    PKWRunLoopSource *tapSource() const { return _tapSource.get(); }
    QTimer *frontPollTimer() const { return _frontPollTimer.get(); }
    PKWEventHandler *frontSwitchHandler() const { return _frontSwitchHandler.get(); }
    // Tests set the selection script that start() would compile.
    void setSelectionScript(std::unique_ptr<PKWScript> script)
    {
        _selectionScript = std::move(script);
    }

private:
    void startAnsweringPreviewRequests();
    // A file manager that calls a previewer itself asks for the file it is told to select
    // while a preview is shown: such a request is an echo, not the user's.
    void noteSelectionAskedWhileShown(const QString &path);

    PKWPorts _ports;
    PKWPreviewController &_controller;
    std::unique_ptr<PKWScript> _selectionScript;
    std::unique_ptr<PKWEventTap> _eventTap;
    std::unique_ptr<PKWRunLoopSource> _tapSource;
    std::unique_ptr<QTimer> _frontPollTimer;
    std::unique_ptr<PKWEventHandler> _frontSwitchHandler;
    bool _answeringPreviewRequests = false;
    // The files whose selection was asked of the file manager while a preview is shown: a file
    // manager that calls its own previewer echoes each back as a request.
    QStringList _selectionsAskedWhileShown;
};
