// SPDX-License-Identifier: MIT
// The agent's set-up and teardown.
#include "agent/Agent.h"

#include "agent/SpaceKeyWatch.h"
#include "classify/PathNames.h"
#include "preview/PreviewController.h"
#include "text/UserText.h"

#include <QPointer>
#include <QTimer>

namespace {

// How often the front application is polled: rarely while front switches are reported, often
// where they are not.
constexpr int kFrontPollIntervalMilliseconds = 2000;
constexpr int kFrontPollFallbackIntervalMilliseconds = 300;

const char kAccessibilityOffMessage[] =
    "To preview files with the Space bar, turn on one checkbox:\n"
    "\n"
    "    Settings  >  Accessibility  >\n"
    "    \"Enable assistive technologies\"\n"
    "    (in a terminal: gsettings set org.gnome.desktop.interface toolkit-accessibility true)\n"
    "\n"
    "Then open Peekwell again.\n"
    "\n"
    "--------------------\n"
    "\n"
    "Space キーでのプレビューには、チェックを 1 つ入れてください:\n"
    "\n"
    "    設定  >  アクセシビリティ  >\n"
    "    「支援技術を有効にする」\n"
    "    (端末では: gsettings set org.gnome.desktop.interface toolkit-accessibility true)\n"
    "\n"
    "そのあと、もう一度 Peekwell を開いてください。";

const char kKeyboardWatchFailedMessage[] =
    "Could not start watching the keyboard.\n"
    "Check that \"Enable assistive technologies\"\n"
    "(Settings > Accessibility) is on.\n"
    "\n"
    "--------------------\n"
    "\n"
    "キーボードの監視を開始できませんでした。\n"
    "設定 > アクセシビリティ の\n"
    "「支援技術を有効にする」を確認してください。";

// The services that could not start, one line each: why, and what to turn on.
const char kLinkOffLine[] =
    "Peekwell: the file manager's selection is not read: assistive technologies are off (turn "
    "on Settings > Accessibility > \"Enable assistive technologies\", or run: gsettings set "
    "org.gnome.desktop.interface toolkit-accessibility true)";
const char kKeyWatchOffLine[] =
    "Peekwell: Space is not watched: assistive technologies are off (turn on Settings > "
    "Accessibility > \"Enable assistive technologies\")";
const char kKeyWatchRefusedLine[] =
    "Peekwell: Space is not watched: the desktop lets no program watch the keyboard (turn on "
    "the file manager's own Space action for Peekwell; Nautilus and Nemo need none)";
const char kNoPreviewerRequestsLine[] =
    "Peekwell: previewer requests of Nautilus and Nemo are not answered: no session bus (start "
    "Peekwell inside the desktop session)";

// Why the front window cannot be followed, in the log line's words.
QString frontWatchFailureReason(PKWFrontWatchFailure failure)
{
    switch (failure) {
        case PKWFrontWatchFailure::noDisplay: return QStringLiteral("no display");
        case PKWFrontWatchFailure::activeWindowNotReported:
            return QStringLiteral("the window manager does not report the active window");
        case PKWFrontWatchFailure::changesNotReported:
            return QStringLiteral("the desktop does not report its changes");
        case PKWFrontWatchFailure::noAccessibilityBus:
            return QStringLiteral("no accessibility bus");
    }
    return QString();
}

}  // namespace

PKWAgent::PKWAgent(const PKWPorts &ports, PKWPreviewController &controller)
    : _ports(ports), _controller(controller)
{
    // A step moves the file manager's selection along; a dismissal gives it the front again.
    connect(&_controller, &PKWPreviewController::steppedTo, this, &PKWAgent::syncSelectionToPath);
    connect(&_controller, &PKWPreviewController::dismissed, this, &PKWAgent::refocusFileManager);
    // A file that cannot be shown is told on the desktop, not only in the journal.
    connect(&_controller, &PKWPreviewController::showFailed, this, &PKWAgent::tellCannotShow);
    _noticeClock.start();
}

PKWAgent::~PKWAgent()
{
    if (_frontPollTimer) {
        _frontPollTimer->stop();
        _frontPollTimer.reset();
    }
    if (_watchingFrontApplication) {
        _ports.frontApplication->stopWatching();
        _watchingFrontApplication = false;
    }
    _keyWatch.reset();
    if (_answeringPreviewRequests) {
        _ports.previewerRequests->stop();
    }
}

std::optional<QString> PKWAgent::start()
{
    QStringList notStarted;
    // The file-manager link: the selection, the focused field, and on Wayland the front window.
    const bool accessibilityOn = _ports.accessibility->accessibilityEnabled();
    _selectionReadable = accessibilityOn;
    if (!accessibilityOn) {
        // Out of reach for the whole run: Space stays the file manager's own.
        _selectionUnreachable = true;
        notStarted.append(PKWText(kLinkOffLine));
    }

    if (!startKeyWatch()) {
        notStarted.append(PKWText(accessibilityOn ? kKeyWatchRefusedLine : kKeyWatchOffLine));
    }

    // Before the first poll: a file manager that calls its own previewer then keeps its Space.
    if (!startAnsweringPreviewRequests()) {
        notStarted.append(PKWText(kNoPreviewerRequestsLine));
    }

    // The link serves the other two (it reads the selection for a taken Space, and moves it
    // along the steps of any preview): alone it is never asked for anything.
    if (!_keyWatch && !_answeringPreviewRequests) {
        // Nothing can serve: the alert names the main cause, and no line is written.
        return PKWText(accessibilityOn ? kKeyboardWatchFailedMessage : kAccessibilityOffMessage);
    }
    for (const QString &line : notStarted) {
        _ports.log->writeLine(line);
    }
    pollFrontApp();
    return std::nullopt;
}

bool PKWAgent::startKeyWatch()
{
    // Both run on this thread, from its event loop.
    _keyWatch = _ports.keyWatch->startWatching(
        [this](const PKWKeyPress &press) { return decideKeyPress(press); },
        [this] { reenableKeyWatch(); });
    if (!_keyWatch) {
        return false;
    }
    // Off until a poll wants it on.
    _keyWatch->setEnabled(false);

    const std::optional<PKWFrontWatchFailure> failure =
        _ports.frontApplication->startWatching([this] { pollFrontApp(); });
    _watchingFrontApplication = !failure;
    if (failure) {
        _ports.log->writeLine(PKWFormatLogLine(
            "Peekwell: cannot follow the front window (%@), falling back to polling only",
            frontWatchFailureReason(*failure)));
    }

    _frontPollTimer = std::make_unique<QTimer>();
    _frontPollTimer->setInterval(_watchingFrontApplication
                                     ? kFrontPollIntervalMilliseconds
                                     : kFrontPollFallbackIntervalMilliseconds);
    connect(_frontPollTimer.get(), &QTimer::timeout, this, &PKWAgent::pollFrontApp);
    _frontPollTimer->start();
    // A text field of the file manager's taking or leaving the focus turns the watch off or on
    // at once.
    _ports.focusedField->setAnswerChanged([self = QPointer<PKWAgent>(this)] {
        if (self) {
            self->pollFrontApp();
        }
    });
    return true;
}

void PKWAgent::tellCannotShow(const QString &path, const QString &reason)
{
    if (!_ports.settings.showNotices || !_noticeThrottle.admit(path, _noticeClock.elapsed())) {
        return;
    }
    _ports.notices->showNotice(PKWText("Peekwell"),
                               PKWFailureNoticeBody(PKWLastPathComponent(path), reason));
}
