// SPDX-License-Identifier: MIT
// The running program: what it was launched with, the choice between viewer and agent, and
// the objects it is made of (the ports, the preview controller, the agent, the status item),
// wired together. Nothing else owns them.
#pragma once

#include "platform/Ports.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class PKWAgent;
class PKWPreviewController;
class PKWStatusItem;

// The launch file's path as the program records it: made absolute against the working
// directory.
QString PKWAbsoluteLaunchPath(const QString &path);

class PKWProgram : public QObject {
    Q_OBJECT

public:
    explicit PKWProgram(const PKWPorts &ports = PKWPorts());
    // Teardown: the agent (its timer, switch handler and tap first), the status item, then the
    // preview and its window.
    ~PKWProgram() override;

    // Records the file to preview at launch, made absolute against the working directory.
    void setLaunchFilePath(const QString &path);
    // Set by the --agent argument; read once at launch completion.
    void setForceAgentMode(bool force) { _forceAgentMode = force; }
    bool forceAgentMode() const { return _forceAgentMode; }

    // An open-document request: refused for a path beginning with "-" or where nothing exists;
    // before launch completion it becomes the launch file, afterwards it is previewed at once.
    bool applicationOpenFile(const QString &path);
    // A toggle request (a file manager's hook for Space): a preview shown or being read is
    // dismissed, a viewer then ending; else path is handled as an open-document request. path
    // is a local file's path.
    void togglePreviewForPath(const QString &path);
    // Previews the launch file (viewer mode), or enters agent mode when forced or when there is
    // no usable launch file.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // The process's exit status once the event loop has returned: 0, or 1 when the viewer
    // ended because its file could not be shown.
    int exitStatus() const { return _exitStatus; }

    // Starts the agent; where it cannot work, the fatal alert says why and the program ends.
    // Where another agent already runs in the session, it says so in the log and ends.
    void enterAgentMode();
    // Puts the agent's item in the tray: the "PK" title, the tooltip and the menu.
    void setUpStatusItem();
    // Where the menu's "Start at login" writes the user's autostart entry; the user's own
    // autostart folder unless set (tests set a scratch folder).
    void setAutostartFolder(const QString &folder) { _autostartFolder = folder; }
    // Shows the one-button fatal alert with message, then terminates the application.
    void bailWithMessage(const QString &message);

    PKWPreviewController &controller() const { return *_controller; }
    PKWAgent *agent() const { return _agent.get(); }
    PKWStatusItem *statusItem() const { return _statusItem.get(); }
    const std::optional<QString> &launchFilePath() const { return _launchFilePath; }
    bool didFinishLaunching() const { return _didFinishLaunching; }
    bool agentMode() const { return _agentMode; }
    const PKWPorts &ports() const { return _ports; }

private:
    PKWPorts _ports;
    std::unique_ptr<PKWPreviewController> _controller;
    std::unique_ptr<PKWAgent> _agent;
    std::unique_ptr<PKWStatusItem> _statusItem;
    std::optional<QString> _launchFilePath;
    bool _forceAgentMode = false;
    bool _didFinishLaunching = false;
    bool _agentMode = false;
    int _exitStatus = 0;
    QString _autostartFolder;

    // In viewer mode, a show that failed with no preview on screen leaves nothing to look at:
    // the program ends, with status 1.
    void endViewerIfNothingShown();
};
