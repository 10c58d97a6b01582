// SPDX-License-Identifier: MIT
// The agent: watches for a plain Space press while the file manager is in front, previews the
// file manager's selection through the preview controller, lets the file manager's selection
// follow the preview's steps and gives the file manager the front again on dismissal. It also
// answers the file managers that call a previewer themselves.
#pragma once

#include "agent/FailureNotice.h"
#include "agent/SpaceRule.h"
#include "platform/Ports.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class PKWPreviewController;
class QTimer;

class PKWAgent : public QObject {
    Q_OBJECT

public:
    // The agent drives controller, which must outlive it.
    PKWAgent(const PKWPorts &ports, PKWPreviewController &controller);
    // Teardown, in the fixed order: timer, front-application notice, key watch, previewer
    // requests.
    ~PKWAgent() override;

    // Starts the agent's three services, each where its needs are met, in order: the
    // accessibility check (the file-manager link: selection, focused field), the key watch
    // (disabled) with the front-application notice (else a faster poll) and the poll timer,
    // the previewer requests (a session bus), a first poll. Each service that cannot start
    // writes one log line saying why and what to turn on. Answers the alert's message, and
    // writes no line, when nothing can ask for a preview (neither the key watch nor the
    // previewer requests started; the link alone serves nobody); nothing once the agent runs.
    std::optional<QString> start();

    // --- The Space-key watch (agent/SpaceKeyWatch.cpp) ---
    // The situation of this moment, from the ports' kept answers (no bus call, no wait).
    PKWSpaceSituation currentSituation();
    bool shouldConsumeSpaceKey();
    // The key watch's decision: takes a plain, first Space press when the rule says so, and
    // queues the toggle; passes every other press on untouched.
    PKWKeyDecision decideKeyPress(const PKWKeyPress &press);
    // Run after a taken Space press: dismisses a shown preview, else previews the file
    // manager's selection when the file manager is still in front.
    void togglePreviewFromSpaceKey();
    bool fileManagerIsFrontmost();
    // Keeps the key watch enabled exactly while the rule would take Space; looks first whether
    // the selection of a file manager in front can be reached.
    void pollFrontApp();
    // The watch disabled itself (a decision came too late): on again, whatever is in front.
    void reenableKeyWatch();

    // --- The file-manager link (agent/FileManagerLink.cpp) ---
    // The file manager's first selected item, or nothing (not started past the accessibility
    // check, no answer or an empty one). No answer writes one log line, not again until a read
    // answers or the selection is found reachable again after it was not; and the poll looks at
    // once whether the selection can still be reached.
    std::optional<QString> currentSelectionPath();
    // Asks the file manager to select path; the outcome is not looked at.
    void syncSelectionToPath(const QString &path);
    // Brings a running file manager to the front, where the desktop allows it. Never starts
    // one: where none comes (none runs, or Wayland) the window system gives the focus back
    // when the preview hides.
    void refocusFileManager();

    // --- Requests of file managers that call a previewer themselves (agent/PreviewRequests.cpp)
    // A request to preview uri (a local file's URI or path), from the file manager's window
    // parentWindow (0: unknown). With closeIfShown a shown preview is dismissed instead.
    // activationToken (empty: none) is the xdg-activation token the preview's window uses.
    void previewRequestedForURI(const QString &uri, bool closeIfShown, std::uint32_t parentWindow,
                                const QString &activationToken = QString());
    void closeRequested();

    // --- Notices (agent/Agent.cpp) ---
    // The file at path could not be previewed for reason (the words of its log line): a
    // desktop notice says so, unless the settings turn notices off or one for path went out in
    // the last few seconds. The preview and the log are left as they are.
    void tellCannotShow(const QString &path, const QString &reason);

    PKWKeyWatch *keyWatch() const { return _keyWatch.get(); }
    QTimer *frontPollTimer() const { return _frontPollTimer.get(); }
    bool watchingFrontApplication() const { return _watchingFrontApplication; }
    // The services that started.
    bool followsFileManager() const { return _selectionReadable; }
    bool answersPreviewRequests() const { return _answeringPreviewRequests; }

private:
    // The front application when it is a file manager; nothing otherwise.
    std::optional<PKWFrontApplication> frontFileManager();
    // The key watch, its front-application notice and poll; false when no watch can be made.
    bool startKeyWatch();
    // False when there is no session bus to answer on.
    bool startAnsweringPreviewRequests();
    // Asks the file-manager port whether front's selection can be reached, and keeps the
    // answer for the Space rule. Losing it writes the unreadable-selection line (once per run
    // of failures, shared with the reads).
    void lookWhetherSelectionReachable(const PKWFrontApplication &front);
    // Writes the unreadable-selection line unless it was written in this run of failures.
    void tellSelectionUnreadable();
    // A file manager that calls a previewer itself asks for the file it is told to select
    // while a preview is shown: such a request is an echo, not the user's.
    void noteSelectionAskedWhileShown(const QString &path);

    PKWPorts _ports;
    PKWPreviewController &_controller;
    // The selection is asked of the file manager only once the accessibility setting was found on.
    bool _selectionReadable = false;
    // The log said the selection could not be read, and no read has answered since.
    bool _toldSelectionUnreadable = false;
    // The last look found the front file manager's selection out of reach (no accessibility
    // bus, or the file manager not on it): its Space is left to it until a look finds it again.
    bool _selectionUnreachable = false;
    std::unique_ptr<PKWKeyWatch> _keyWatch;
    std::unique_ptr<QTimer> _frontPollTimer;
    bool _watchingFrontApplication = false;
    bool _answeringPreviewRequests = false;
    // The files whose selection was asked of the file manager while a preview is shown: a file
    // manager that calls its own previewer echoes each back as a request.
    QStringList _selectionsAskedWhileShown;
    // The window of the request whose show is under way, which its preview is to stay above.
    std::optional<std::pair<QString, std::uint32_t>> _requestParent;
    PKWNoticeThrottle _noticeThrottle;
    QElapsedTimer _noticeClock;
};
