// SPDX-License-Identifier: MIT
// Agent mode: the accessibility check, the selection script, the keyboard watch, the
// front-application tracking and the status item, set up in this order.
#include "app/AppDelegate.h"
#include "finder/FinderScripting.h"
#include "finder/SpaceKeyWatch.h"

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
    "    System Preferences  >  Universal Access  >\n"
    "    \"Enable access for assistive devices\"\n"
    "\n"
    "Then open Peekwell again.\n"
    "\n"
    "--------------------\n"
    "\n"
    "Space キーでのプレビューには、チェックを 1 つ入れてください:\n"
    "\n"
    "    システム環境設定  >  ユニバーサルアクセス  >\n"
    "    「補助装置にアクセスできるようにする」\n"
    "\n"
    "そのあと、もう一度 Peekwell を開いてください。";

const char kKeyboardWatchFailedMessage[] =
    "Could not start watching the keyboard.\n"
    "Check that \"Enable access for assistive devices\"\n"
    "(System Preferences > Universal Access) is on.\n"
    "\n"
    "--------------------\n"
    "\n"
    "キーボードの監視を開始できませんでした。\n"
    "システム環境設定 > ユニバーサルアクセス の\n"
    "「補助装置にアクセスできるようにする」を確認してください。";

}  // namespace

void PKWAppDelegate::enterAgentMode()
{
    _agentMode = true;
    if (!_ports.accessibility->AXAPIEnabled()) {
        bailWithMessage(J(kAccessibilityOffMessage));
        return;
    }

    // Compiled once now; whether that worked is not looked at (a run compiles it again).
    _selectionScript = _ports.script->initWithSource(QString::fromUtf8(kPKWSelectionScriptSource));
    if (_selectionScript) {
        (void)_selectionScript->compileAndReturnError();
    }

    _eventTap = _ports.keyboardTap->CGEventTapCreate(
        kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
        PKWCGEventMaskBit(kCGEventKeyDown), PKWTapCallback, this);
    if (!_eventTap) {
        bailWithMessage(J(kKeyboardWatchFailedMessage));
        return;
    }
    _tapSource = _ports.keyboardTap->CFMachPortCreateRunLoopSource(*_eventTap);
    if (_tapSource) {
        _ports.keyboardTap->CFRunLoopAddSource(*_tapSource);
    }
    // Off until a poll wants it on.
    _ports.keyboardTap->CGEventTapEnable(*_eventTap, false);

    const PKWEventTypeSpec frontSwitched{kEventClassApplication, kEventAppFrontSwitched};
    const PKWOSStatus status = _ports.frontSwitch->InstallEventHandler(
        PKWFrontSwitchHandler, frontSwitched, this, _frontSwitchHandler);
    if (status != 0) {
        logLine(
            "Peekwell: kEventAppFrontSwitched install failed (err=%@), falling back to "
            "polling only",
            QString::number(status));
    }

    _frontPollTimer = std::make_unique<QTimer>();
    _frontPollTimer->setInterval(status == 0 ? kFrontPollIntervalMilliseconds
                                             : kFrontPollFallbackIntervalMilliseconds);
    QObject::connect(_frontPollTimer.get(), &QTimer::timeout, this,
                     [this] { pollFrontApp(_frontPollTimer.get()); });
    _frontPollTimer->start();
    // A text field of the Finder's taking or leaving the focus turns the tap off or on at once.
    _ports.focusedField->setAnswerChanged([self = QPointer<PKWAppDelegate>(this)] {
        if (self) {
            self->pollFrontApp(nullptr);
        }
    });

    // Before the first poll: a file manager that calls its own previewer then keeps its Space.
    startAnsweringPreviewRequests();
    pollFrontApp(nullptr);
    setUpStatusItem();
    logLine("Peekwell: エージェント起動。Finderでファイルを選んで Space。", QString());
}
