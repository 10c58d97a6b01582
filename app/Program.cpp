// SPDX-License-Identifier: MIT
#include "app/Program.h"

#include "agent/Agent.h"
#include "app/Launch.h"
#include "app/LoginStart.h"
#include "app/StatusItem.h"
#include "app/Termination.h"
#include "app/UserSettings.h"
#include "preview/PreviewController.h"
#include "text/UserText.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

PKWProgram::PKWProgram(const PKWPorts &ports)
    : _ports(ports), _controller(std::make_unique<PKWPreviewController>(ports))
{
}

PKWProgram::~PKWProgram()
{
    _agent.reset();
    _statusItem.reset();
    _controller.reset();
}

QString PKWAbsoluteLaunchPath(const QString &path)
{
    // A relative path from a shell is made absolute now, while the working directory is the
    // one it was meant against. The empty path stays empty: nothing exists there.
    return path.isEmpty() || QDir::isAbsolutePath(path)
               ? path
               : QDir::current().absolutePath() + QLatin1Char('/') + path;
}

void PKWProgram::setLaunchFilePath(const QString &path)
{
    _launchFilePath = PKWAbsoluteLaunchPath(path);
}

bool PKWProgram::applicationOpenFile(const QString &path)
{
    if (path.startsWith(QLatin1Char('-')) || !QFileInfo::exists(path)) {
        return false;
    }
    if (_didFinishLaunching) {
        // A viewer showing its file keeps it when a later one cannot be shown.
        if (!_controller->showPreviewForPath(path, /*keepingPlacement=*/false)) {
            endViewerIfNothingShown();
        }
        return true;
    }
    setLaunchFilePath(path);
    return true;
}

void PKWProgram::togglePreviewForPath(const QString &path)
{
    if (!_controller->previewVisible() && !_controller->showPending()) {
        (void)applicationOpenFile(path);
        return;
    }
    _controller->dismissPreview();
    // A viewer whose show was dropped before its window came has nothing left to close.
    if (_didFinishLaunching && !_agentMode && !_controller->previewVisible()) {
        PKWTerminateApplication();
    }
}

void PKWProgram::applicationDidFinishLaunching()
{
    _didFinishLaunching = true;
    const bool launchFileUsable = _launchFilePath && QFileInfo::exists(*_launchFilePath);
    if (_forceAgentMode || !launchFileUsable) {
        enterAgentMode();
        return;
    }
    _agentMode = false;
    // The file's one log line has been written by the time either answer comes.
    connect(_controller.get(), &PKWPreviewController::showFinished, this,
            [this](const QString &, bool shown) {
                if (!shown) {
                    endViewerIfNothingShown();
                }
            });
    if (!_controller->showPreviewForPath(*_launchFilePath, /*keepingPlacement=*/false)) {
        endViewerIfNothingShown();
    }
}

void PKWProgram::endViewerIfNothingShown()
{
    if (_agentMode || _controller->previewVisible() || _controller->showPending()) {
        return;
    }
    _exitStatus = kPKWExitFailure;
    PKWTerminateApplication();
}

bool PKWProgram::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !_agentMode;
}

void PKWProgram::enterAgentMode()
{
    // First of all: a second agent puts up no tray item and grabs no key, bus name or alert.
    if (_ports.agentName->claimAgentName() == PKWAgentNameClaim::heldElsewhere) {
        _ports.log->writeInfoLine(
            PKWFormatLogLine("Peekwell: エージェントはすでに起動しています", QString()));
        PKWTerminateApplication();
        return;
    }
    _agentMode = true;
    _controller->setAgentMode(true);
    _agent = std::make_unique<PKWAgent>(_ports, *_controller);
    if (const std::optional<QString> failure = _agent->start()) {
        bailWithMessage(*failure);
        return;
    }
    setUpStatusItem();
    _ports.log->writeInfoLine(PKWFormatLogLine(
        "Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。", QString()));
}

void PKWProgram::setUpStatusItem()
{
    _statusItem = std::make_unique<PKWStatusItem>();
    _statusItem->setTitle(QStringLiteral("PK"));
    _statusItem->setToolTip(
        PKWText("Peekwell  -  pick a file in the file manager and press Space  /  "
                "ファイルマネージャでファイルを選んで "
                "Space"));
    // No highlight mode to turn on: the tray host draws its own feedback while the menu is open.

    auto menu = std::make_unique<QMenu>(PKWText("Peekwell"));
    // Read once: the menu never changes afterwards.
    const QString version = _ports.version->shortVersionString().value_or(QStringLiteral("?"));

    QAction *versionEntry = menu->addAction(QStringLiteral("Peekwell ") + version);
    versionEntry->setEnabled(false);
    menu->addSeparator();
    QAction *usageHint = menu->addAction(PKWText(
        "Pick a file in the file manager, then press Space  /  ファイルマネージャで選んで Space"));
    usageHint->setEnabled(false);
    menu->addSeparator();
    const PKWLoginStart loginStart(
        _autostartFolder.isEmpty() ? PKWUserAutostartFolder() : _autostartFolder,
        QCoreApplication::applicationFilePath());
    QAction *startAtLogin = menu->addAction(PKWText("Start at login  /  ログイン時に起動"));
    startAtLogin->setCheckable(true);
    startAtLogin->setChecked(loginStart.enabled());
    // Read again each time the menu opens: the desktop's session settings may have turned the
    // entry off meanwhile.
    QObject::connect(menu.get(), &QMenu::aboutToShow, startAtLogin, [startAtLogin, loginStart] {
        startAtLogin->setChecked(loginStart.enabled());
    });
    QObject::connect(
        startAtLogin, &QAction::triggered, this, [this, startAtLogin, loginStart](bool checked) {
            if (!loginStart.setEnabled(checked)) {
                _ports.log->writeLine(
                    PKWFormatLogLine("Peekwell: ログイン時の起動を設定できませんでした: %@",
                                     loginStart.entryPath()));
            }
            startAtLogin->setChecked(loginStart.enabled());
        });
    menu->addSeparator();
    QAction *settings = menu->addAction(PKWText("Settings…  /  設定…"));
    QObject::connect(settings, &QAction::triggered, settings,
                     [ports = _ports] { (void)PKWOpenSettingsFile(ports, PKWSettingsFilePath()); });
    QAction *quit = menu->addAction(PKWText("Quit Peekwell  /  終了"));
    QObject::connect(quit, &QAction::triggered, quit, [] { PKWTerminateApplication(); });

    _statusItem->setMenu(std::move(menu));
    _statusItem->show();
}

void PKWProgram::bailWithMessage(const QString &message)
{
    _ports.alert->bringProgramToFront();
    _ports.alert->showAlert(PKWText("Peekwell"), message, PKWText("Quit  /  終了"));
    PKWTerminateApplication();
}
