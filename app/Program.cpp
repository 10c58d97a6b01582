// SPDX-License-Identifier: MIT
#include "app/Program.h"

#include "agent/Agent.h"
#include "app/StatusItem.h"
#include "app/Termination.h"
#include "app/UserSettings.h"
#include "preview/PreviewController.h"
#include "text/UserText.h"

#include <QAction>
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

void PKWProgram::setLaunchFilePath(const QString &path)
{
    // A relative path from a shell is made absolute now, while the working directory is the
    // one it was meant against. The empty path stays empty: nothing exists there.
    _launchFilePath = path.isEmpty() || QDir::isAbsolutePath(path)
                          ? path
                          : QDir::current().absolutePath() + QLatin1Char('/') + path;
}

bool PKWProgram::applicationOpenFile(const QString &path)
{
    if (path.startsWith(QLatin1Char('-')) || !QFileInfo::exists(path)) {
        return false;
    }
    if (_didFinishLaunching) {
        (void)_controller->showPreviewForPath(path, /*keepingPlacement=*/false);
        return true;
    }
    setLaunchFilePath(path);
    return true;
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
    (void)_controller->showPreviewForPath(*_launchFilePath, /*keepingPlacement=*/false);
}

bool PKWProgram::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !_agentMode;
}

void PKWProgram::enterAgentMode()
{
    // First of all: a second agent puts up no tray item and grabs no key, bus name or alert.
    if (_ports.agentName->claimAgentName() == PKWAgentNameClaim::heldElsewhere) {
        _ports.log->writeLine(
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
    _ports.log->writeLine(PKWFormatLogLine(
        "Peekwell: エージェント起動。Finderでファイルを選んで Space。", QString()));
}

void PKWProgram::setUpStatusItem()
{
    _statusItem = std::make_unique<PKWStatusItem>();
    _statusItem->setTitle(QStringLiteral("PK"));
    _statusItem->setToolTip(PKWText(
        "Peekwell  -  pick a file in the Finder and press Space  /  Finder でファイルを選んで "
        "Space"));
    // No highlight mode to turn on: the tray host draws its own feedback while the menu is open.

    auto menu = std::make_unique<QMenu>(PKWText("Peekwell"));
    // Read once: the menu never changes afterwards.
    const QString version = _ports.version->shortVersionString().value_or(QStringLiteral("?"));

    QAction *versionEntry = menu->addAction(QStringLiteral("Peekwell ") + version);
    versionEntry->setEnabled(false);
    menu->addSeparator();
    QAction *usageHint = menu->addAction(
        PKWText("Pick a file in the Finder, then press Space  /  Finder で選んで Space"));
    usageHint->setEnabled(false);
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
