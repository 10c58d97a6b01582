// SPDX-License-Identifier: MIT
// Agent mode's start-up, the Space-key watch and the front-application tracking against fake
// ports: the accessibility check, the keyboard tap, the switch notice and the workspace.
#include "app/AppDelegate.h"
#include "finder/FinderScripting.h"
#include "finder/SpaceKeyWatch.h"
#include "platform/Accessibility.h"
#include "platform/Alert.h"
#include "platform/FocusedField.h"
#include "platform/FrontSwitch.h"
#include "platform/KeyboardTap.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every fake writes what it was asked into one journal, so the order of the calls shows.
using Journal = std::vector<std::string>;

class FakeAccessibility final : public PKWAccessibilityPort {
public:
    explicit FakeAccessibility(Journal &journal) : _journal(journal) {}
    bool AXAPIEnabled() override
    {
        _journal.push_back("AXAPIEnabled");
        return enabled;
    }
    bool enabled = true;

private:
    Journal &_journal;
};

class RecordingAlert final : public PKWAlertPort {
public:
    void activateIgnoringOtherApps() override {}
    void runAlertPanel(const QString &, const QString &message, const QString &) override
    {
        messages.append(message);
    }
    QStringList messages;
};

class FakeScripting final : public PKWScriptPort {
public:
    explicit FakeScripting(Journal &journal) : _journal(journal) {}
    std::unique_ptr<PKWScript> initWithSource(const QString &source) override
    {
        _journal.push_back(source == QString::fromUtf8(kPKWSelectionScriptSource)
                               ? "initWithSource selection script"
                               : "initWithSource other");
        return std::make_unique<Script>(*this);
    }
    std::optional<QString> answer;
    int runs = 0;

private:
    class Script final : public PKWScript {
    public:
        explicit Script(FakeScripting &owner) : _owner(owner) {}
        bool compileAndReturnError() override
        {
            _owner._journal.push_back("compile");
            return true;
        }
        std::optional<QString> executeAndReturnError() override
        {
            ++_owner.runs;
            return _owner.answer;
        }

    private:
        FakeScripting &_owner;
    };
    Journal &_journal;
};

class FakeKeyboardTap final : public PKWKeyboardTapPort {
public:
    explicit FakeKeyboardTap(Journal &journal) : _journal(journal) {}

    struct Tap final : PKWEventTap {
        explicit Tap(Journal &journal) : journal(journal) {}
        ~Tap() override { journal.push_back("release tap"); }
        Journal &journal;
        bool enabled = false;
    };
    struct Source final : PKWRunLoopSource {
        explicit Source(Journal &journal) : journal(journal) {}
        ~Source() override { journal.push_back("release source"); }
        Journal &journal;
    };

    std::unique_ptr<PKWEventTap> CGEventTapCreate(PKWCGEventTapLocation tap,
                                                  PKWCGEventTapPlacement place,
                                                  PKWCGEventTapOptions options,
                                                  PKWCGEventMask eventsOfInterest,
                                                  PKWCGEventTapCallBack callbackArgument,
                                                  void *userInfoArgument) override
    {
        _journal.push_back("CGEventTapCreate " + std::to_string(tap) + " " + std::to_string(place) +
                           " " + std::to_string(options) + " " + std::to_string(eventsOfInterest));
        callback = callbackArgument;
        userInfo = userInfoArgument;
        if (!canCreate) {
            return nullptr;
        }
        // A tap is made disabled; the agent disables it once more itself.
        return std::make_unique<Tap>(_journal);
    }
    std::unique_ptr<PKWRunLoopSource> CFMachPortCreateRunLoopSource(PKWEventTap &) override
    {
        _journal.push_back("CFMachPortCreateRunLoopSource");
        return std::make_unique<Source>(_journal);
    }
    void CFRunLoopAddSource(PKWRunLoopSource &) override
    {
        _journal.push_back("CFRunLoopAddSource");
    }
    void CFRunLoopSourceInvalidate(PKWRunLoopSource &) override
    {
        _journal.push_back("CFRunLoopSourceInvalidate");
    }
    void CGEventTapEnable(PKWEventTap &tap, bool enable) override
    {
        _journal.push_back(enable ? "CGEventTapEnable true" : "CGEventTapEnable false");
        static_cast<Tap &>(tap).enabled = enable;
    }
    bool CGEventTapIsEnabled(const PKWEventTap &tap) override
    {
        return static_cast<const Tap &>(tap).enabled;
    }

    bool canCreate = true;
    PKWCGEventTapCallBack callback = nullptr;
    void *userInfo = nullptr;

private:
    Journal &_journal;
};

class FakeFrontSwitch final : public PKWFrontSwitchPort {
public:
    explicit FakeFrontSwitch(Journal &journal) : _journal(journal) {}
    struct Handler final : PKWEventHandler {};

    PKWOSStatus InstallEventHandler(PKWEventHandlerProcPtr handlerArgument,
                                    const PKWEventTypeSpec &type, void *userDataArgument,
                                    std::unique_ptr<PKWEventHandler> &outRef) override
    {
        _journal.push_back("InstallEventHandler " + std::to_string(type.eventClass) + " " +
                           std::to_string(type.eventKind));
        handler = handlerArgument;
        userData = userDataArgument;
        if (status == 0) {
            outRef = std::make_unique<Handler>();
        }
        return status;
    }
    void RemoveEventHandler(std::unique_ptr<PKWEventHandler>) override
    {
        _journal.push_back("RemoveEventHandler");
    }

    PKWOSStatus status = 0;
    PKWEventHandlerProcPtr handler = nullptr;
    void *userData = nullptr;

private:
    Journal &_journal;
};

class FakePreviewerRequests final : public PKWPreviewerRequestsPort {
public:
    explicit FakePreviewerRequests(Journal &journal) : _journal(journal) {}
    void start(PKWPreviewRequestHandler given) override
    {
        _journal.push_back("previewer start");
        handler = std::move(given);
    }
    void stop() override
    {
        _journal.push_back("previewer stop");
        handler = {};
    }
    void setPreviewVisible(bool visible) override { visibility.push_back(visible); }
    bool previewsOnItsOwn(const QHash<QString, QString> &application) const override
    {
        return application == callsItsOwnPreviewer;
    }

    PKWPreviewRequestHandler handler;
    std::vector<bool> visibility;
    QHash<QString, QString> callsItsOwnPreviewer;

private:
    Journal &_journal;
};

class FakeWorkspace final : public PKWWorkspacePort {
public:
    bool launchApplication(const QString &) override { return true; }
    QHash<QString, QString> activeApplication() override { return front; }
    QHash<QString, QString> front;
};

class NoProcesses final : public PKWProcessManagerPort {
public:
    PKWOSStatus GetNextProcess(PKWProcessSerialNumber &) override { return procNotFound; }
    PKWOSStatus CopyProcessName(const PKWProcessSerialNumber &, std::optional<QString> &) override
    {
        return procNotFound;
    }
    PKWOSStatus SetFrontProcess(const PKWProcessSerialNumber &) override { return procNotFound; }
};

const QHash<QString, QString> kFinderInFront = {
    {QStringLiteral("NSApplicationBundleIdentifier"), QStringLiteral("com.apple.finder")},
    {QStringLiteral("NSApplicationName"), QStringLiteral("Finder")}};
const QHash<QString, QString> kEditorInFront = {
    {QStringLiteral("NSApplicationName"), QStringLiteral("Editor")}};

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。Finderでファイルを選んで Space。");

const QString kAccessibilityAlert = QString::fromUtf8(
    "To preview files with the Space bar, turn on one checkbox:\n\n"
    "    System Preferences  >  Universal Access  >\n"
    "    \"Enable access for assistive devices\"\n\n"
    "Then open Peekwell again.\n\n"
    "--------------------\n\n"
    "Space キーでのプレビューには、チェックを 1 つ入れてください:\n\n"
    "    システム環境設定  >  ユニバーサルアクセス  >\n"
    "    「補助装置にアクセスできるようにする」\n\n"
    "そのあと、もう一度 Peekwell を開いてください。");

const QString kKeyboardAlert = QString::fromUtf8(
    "Could not start watching the keyboard.\n"
    "Check that \"Enable access for assistive devices\"\n"
    "(System Preferences > Universal Access) is on.\n\n"
    "--------------------\n\n"
    "キーボードの監視を開始できませんでした。\n"
    "システム環境設定 > ユニバーサルアクセス の\n"
    "「補助装置にアクセスできるようにする」を確認してください。");

class AgentModeTest : public ::testing::Test {
protected:
    AgentModeTest()
        : accessibility(journal),
          scripting(journal),
          tap(journal),
          frontSwitch(journal),
          previewer(journal)
    {
        ports.previewerRequests = &previewer;
        ports.log = &log;
        ports.alert = &alert;
        ports.accessibility = &accessibility;
        ports.script = &scripting;
        ports.keyboardTap = &tap;
        ports.frontSwitch = &frontSwitch;
        ports.workspace = &workspace;
        ports.processManager = &processes;
        workspace.front = kFinderInFront;
        text = dir.write("notes.txt", "hello");
    }
    ~AgentModeTest() override
    {
        // The fatal alert queues a quit; let it pass while no loop runs.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<PKWAppDelegate> startedDelegate()
    {
        auto delegate = std::make_unique<PKWAppDelegate>(ports);
        delegate->enterAgentMode();
        return delegate;
    }

    FakeKeyboardTap::Tap &tapObject(const PKWAppDelegate &delegate)
    {
        return static_cast<FakeKeyboardTap::Tap &>(*delegate.eventTap());
    }

    // Sends one event through the callback the agent gave the tap.
    PKWKeyEvent *send(PKWKeyEvent &event, PKWCGEventType type = kCGEventKeyDown)
    {
        return tap.callback(nullptr, type, &event, tap.userInfo);
    }

    Journal journal;
    PKWRecordingLog log;
    RecordingAlert alert;
    FakeAccessibility accessibility;
    FakeScripting scripting;
    FakeKeyboardTap tap;
    FakeFrontSwitch frontSwitch;
    FakeWorkspace workspace;
    NoProcesses processes;
    FakePreviewerRequests previewer;
    PKWPorts ports;
    PKWScratchDir dir;
    QString text;
};

const std::string kKeyDownTap = "CGEventTapCreate 1 0 0 1024";
const std::string kSwitchHandler = "InstallEventHandler " + std::to_string(0x6170706C) + " 7";

TEST_F(AgentModeTest, StartUpRunsInOrderAndEndsWithTheStartLine)
{
    auto delegate = startedDelegate();
    EXPECT_EQ(journal, (Journal{"AXAPIEnabled", "initWithSource selection script", "compile",
                                kKeyDownTap, "CFMachPortCreateRunLoopSource", "CFRunLoopAddSource",
                                "CGEventTapEnable false", kSwitchHandler, "previewer start",
                                "CGEventTapEnable true"}));
    EXPECT_TRUE(delegate->agentMode());
    EXPECT_EQ(tap.callback, &PKWTapCallback);
    EXPECT_EQ(tap.userInfo, delegate.get());
    EXPECT_EQ(frontSwitch.handler, &PKWFrontSwitchHandler);
    EXPECT_EQ(frontSwitch.userData, delegate.get());
    ASSERT_NE(delegate->frontPollTimer(), nullptr);
    EXPECT_EQ(delegate->frontPollTimer()->interval(), 2000);
    EXPECT_TRUE(delegate->frontPollTimer()->isActive());
    EXPECT_FALSE(delegate->frontPollTimer()->isSingleShot());
    EXPECT_NE(delegate->frontSwitchHandler(), nullptr);
    EXPECT_NE(delegate->statusItem(), nullptr);
    EXPECT_EQ(log.lines, QStringList{kStartLine});
    EXPECT_TRUE(alert.messages.isEmpty());
}

TEST_F(AgentModeTest, TheFirstPollLeavesTheTapOffWhenAnotherApplicationIsInFront)
{
    workspace.front = kEditorInFront;
    auto delegate = startedDelegate();
    EXPECT_EQ(journal, (Journal{"AXAPIEnabled", "initWithSource selection script", "compile",
                                kKeyDownTap, "CFMachPortCreateRunLoopSource", "CFRunLoopAddSource",
                                "CGEventTapEnable false", kSwitchHandler, "previewer start"}));
    EXPECT_FALSE(tapObject(*delegate).enabled);
}

TEST_F(AgentModeTest, AccessibilityOffShowsTheFirstAlertAndSetsNothingUp)
{
    accessibility.enabled = false;
    auto delegate = startedDelegate();
    EXPECT_EQ(alert.messages, QStringList{kAccessibilityAlert});
    EXPECT_EQ(journal, Journal{"AXAPIEnabled"});
    EXPECT_TRUE(delegate->agentMode());
    EXPECT_EQ(delegate->selectionScript(), nullptr);
    EXPECT_EQ(delegate->eventTap(), nullptr);
    EXPECT_EQ(delegate->frontPollTimer(), nullptr);
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AgentModeTest, NoTapShowsTheSecondAlertAfterTheScriptWasMade)
{
    tap.canCreate = false;
    auto delegate = startedDelegate();
    EXPECT_EQ(alert.messages, QStringList{kKeyboardAlert});
    EXPECT_EQ(journal,
              (Journal{"AXAPIEnabled", "initWithSource selection script", "compile", kKeyDownTap}));
    EXPECT_NE(delegate->selectionScript(), nullptr);
    EXPECT_EQ(delegate->tapSource(), nullptr);
    EXPECT_EQ(delegate->frontSwitchHandler(), nullptr);
    EXPECT_EQ(delegate->frontPollTimer(), nullptr);
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AgentModeTest, WithoutTheSwitchNoticeTheLogSaysSoAndThePollRunsOften)
{
    frontSwitch.status = eventInternalErr;
    auto delegate = startedDelegate();
    EXPECT_EQ(log.lines,
              (QStringList{QStringLiteral("Peekwell: kEventAppFrontSwitched install failed "
                                          "(err=-9868), falling back to polling only"),
                           kStartLine}));
    EXPECT_EQ(delegate->frontSwitchHandler(), nullptr);
    ASSERT_NE(delegate->frontPollTimer(), nullptr);
    EXPECT_EQ(delegate->frontPollTimer()->interval(), 300);

    // The timer's poll makes the tap follow the front application.
    workspace.front = kEditorInFront;
    QCoreApplication::processEvents();
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(400);
    while (wait.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_FALSE(tapObject(*delegate).enabled);
}

TEST_F(AgentModeTest, TheCallbackTakesOnlyAPlainFirstSpaceWhereItIsWanted)
{
    struct Case {
        const char *name;
        PKWCGEventType type;
        std::int64_t keycode;
        PKWCGEventFlags flags;
        std::int64_t autorepeat;
        QHash<QString, QString> front;
        bool taken;
    };
    const QHash<QString, QString> byIdentifier = {
        {QStringLiteral("NSApplicationBundleIdentifier"), QStringLiteral("com.apple.finder")}};
    const QHash<QString, QString> byName = {
        {QStringLiteral("NSApplicationName"), QStringLiteral("Finder")}};
    const QHash<QString, QString> lowerCase = {
        {QStringLiteral("NSApplicationName"), QStringLiteral("finder")},
        {QStringLiteral("NSApplicationBundleIdentifier"), QStringLiteral("com.apple.Finder")}};
    const Case cases[] = {
        {"plain Space", kCGEventKeyDown, 49, 0, 0, kFinderInFront, true},
        {"Caps Lock on", kCGEventKeyDown, 49, kCGEventFlagMaskAlphaShift, 0, kFinderInFront, true},
        {"Num Lock on", kCGEventKeyDown, 49, kCGEventFlagMaskNumericPad, 0, kFinderInFront, true},
        {"Shift", kCGEventKeyDown, 49, kCGEventFlagMaskShift, 0, kFinderInFront, false},
        {"Control", kCGEventKeyDown, 49, kCGEventFlagMaskControl, 0, kFinderInFront, false},
        {"Alt", kCGEventKeyDown, 49, kCGEventFlagMaskAlternate, 0, kFinderInFront, false},
        {"Super", kCGEventKeyDown, 49, kCGEventFlagMaskCommand, 0, kFinderInFront, false},
        {"auto-repeat", kCGEventKeyDown, 49, 0, 1, kFinderInFront, false},
        {"Escape", kCGEventKeyDown, 53, 0, 0, kFinderInFront, false},
        {"a key without a code", kCGEventKeyDown, kPKWKeyCodeOther, 0, 0, kFinderInFront, false},
        {"key-up", 11, 49, 0, 0, kFinderInFront, false},
        {"another application", kCGEventKeyDown, 49, 0, 0, kEditorInFront, false},
        {"nothing in front", kCGEventKeyDown, 49, 0, 0, {}, false},
        {"Finder by identifier", kCGEventKeyDown, 49, 0, 0, byIdentifier, true},
        {"Finder by name", kCGEventKeyDown, 49, 0, 0, byName, true},
        {"names differ in case", kCGEventKeyDown, 49, 0, 0, lowerCase, false},
    };
    auto delegate = startedDelegate();
    scripting.answer = QString();  // nothing selected: a taken press shows nothing
    for (const Case &c : cases) {
        workspace.front = c.front;
        scripting.runs = 0;
        PKWKeyEvent event{c.keycode, c.flags, c.autorepeat};
        const PKWKeyEvent before = event;
        PKWKeyEvent *const answer = send(event, c.type);
        EXPECT_EQ(answer == nullptr, c.taken) << c.name;
        if (!c.taken) {
            EXPECT_EQ(answer, &event) << c.name;
        }
        EXPECT_EQ(event.keycode, before.keycode) << c.name;
        EXPECT_EQ(event.flags, before.flags) << c.name;
        EXPECT_EQ(event.autorepeat, before.autorepeat) << c.name;
        // The toggle never runs inside the callback, only from the event loop afterwards.
        EXPECT_EQ(scripting.runs, 0) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(scripting.runs, c.taken ? 1 : 0) << c.name;
        EXPECT_FALSE(delegate->previewVisible()) << c.name;
    }
}

TEST_F(AgentModeTest, SpaceOpensTheSelectedFileAndSpaceFromAnywhereClosesIt)
{
    auto delegate = startedDelegate();
    scripting.answer = text;
    PKWKeyEvent space{49, 0, 0};
    ASSERT_EQ(send(space), nullptr);
    EXPECT_FALSE(delegate->previewVisible());
    QCoreApplication::processEvents();
    ASSERT_TRUE(delegate->previewVisible());
    EXPECT_EQ(delegate->currentPath(), text);

    // With a preview shown the tap stays on and takes Space whichever application is in front.
    workspace.front = kEditorInFront;
    delegate->pollFrontApp(nullptr);
    EXPECT_TRUE(tapObject(*delegate).enabled);
    ASSERT_EQ(send(space), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->previewVisible());
    EXPECT_EQ(scripting.runs, 1);
    delegate->pollFrontApp(nullptr);
    EXPECT_FALSE(tapObject(*delegate).enabled);
}

TEST_F(AgentModeTest, TheQueuedToggleLooksAgainAtTheFrontAndTheSelection)
{
    auto delegate = startedDelegate();
    const QString blob = dir.write("blob", QByteArray("\0\1", 2));
    struct Case {
        const char *name;
        std::optional<QString> selection;
        bool finderStillInFront;
        bool shown;
        int runs;
    };
    const Case cases[] = {
        {"a text file", text, true, true, 1},
        {"no selection", std::nullopt, true, false, 1},
        {"empty selection", QString(), true, false, 1},
        {"cannot be previewed", blob, true, false, 1},
        {"missing file", dir.path("gone.txt"), true, false, 1},
        {"the Finder left the front", text, false, false, 0},
    };
    for (const Case &c : cases) {
        workspace.front = kFinderInFront;
        scripting.answer = c.selection;
        scripting.runs = 0;
        PKWKeyEvent space{49, 0, 0};
        ASSERT_EQ(send(space), nullptr) << c.name;
        if (!c.finderStillInFront) {
            workspace.front = kEditorInFront;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate->previewVisible(), c.shown) << c.name;
        EXPECT_EQ(scripting.runs, c.runs) << c.name;
        delegate->dismissPreview();
    }
    // The toggle itself says nothing; the one line is the text builder's, for the missing file.
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], kStartLine);
    EXPECT_TRUE(log.lines[1].endsWith(dir.path("gone.txt"))) << log.lines[1].toStdString();
}

TEST_F(AgentModeTest, PollTouchesTheTapOnlyWhenItsStateMustChange)
{
    auto delegate = startedDelegate();
    journal.clear();
    delegate->pollFrontApp(nullptr);
    delegate->pollFrontApp(nullptr);
    EXPECT_TRUE(journal.empty());
    workspace.front = kEditorInFront;
    delegate->pollFrontApp(nullptr);
    delegate->pollFrontApp(nullptr);
    EXPECT_EQ(journal, Journal{"CGEventTapEnable false"});
}

TEST_F(AgentModeTest, TheSwitchHandlerPollsAtOnceAndLetsTheEventGoOn)
{
    workspace.front = kEditorInFront;
    auto delegate = startedDelegate();
    ASSERT_FALSE(tapObject(*delegate).enabled);
    workspace.front = kFinderInFront;
    EXPECT_EQ(frontSwitch.handler(nullptr, nullptr, frontSwitch.userData), eventNotHandledErr);
    EXPECT_TRUE(tapObject(*delegate).enabled);
}

TEST_F(AgentModeTest, ADisabledNoticeTurnsTheTapOnWhateverIsInFront)
{
    workspace.front = kEditorInFront;
    auto delegate = startedDelegate();
    for (const PKWCGEventType notice :
         {kCGEventTapDisabledByTimeout, kCGEventTapDisabledByUserInput}) {
        tapObject(*delegate).enabled = false;
        PKWKeyEvent event;
        EXPECT_EQ(send(event, notice), &event);
        EXPECT_TRUE(tapObject(*delegate).enabled);
        // The next poll puts it back to what the front application wants.
        delegate->pollFrontApp(nullptr);
        EXPECT_FALSE(tapObject(*delegate).enabled);
    }
}

TEST_F(AgentModeTest, WithoutATapPollAndReenableDoNothing)
{
    PKWAppDelegate delegate(ports);
    delegate.pollFrontApp(nullptr);
    delegate.reenableEventTap();
    EXPECT_TRUE(journal.empty());
}

TEST_F(AgentModeTest, TeardownStopsTheTimerThenTheHandlerThenTheSourceThenTheTap)
{
    auto delegate = startedDelegate();
    journal.clear();
    delegate.reset();
    EXPECT_EQ(journal, (Journal{"RemoveEventHandler", "CFRunLoopSourceInvalidate", "release source",
                                "release tap", "previewer stop"}));
}

// Nemo's window, as the workspace reports it.
const QHash<QString, QString> kSelfPreviewingFinderInFront = {
    {QStringLiteral("NSApplicationBundleIdentifier"), QStringLiteral("nemo")},
    {QStringLiteral("NSApplicationName"), QStringLiteral("Finder")}};

TEST_F(AgentModeTest, AFileManagerThatCallsItsOwnPreviewerKeepsSpace)
{
    previewer.callsItsOwnPreviewer = kSelfPreviewingFinderInFront;
    workspace.front = kSelfPreviewingFinderInFront;
    auto delegate = startedDelegate();
    EXPECT_FALSE(tapObject(*delegate).enabled);
    PKWKeyEvent space{49, 0, 0};
    EXPECT_EQ(send(space), &space);
    QCoreApplication::processEvents();
    EXPECT_EQ(scripting.runs, 0);

    // Its request opens the preview; then the tap is on and Space closes it from anywhere.
    previewer.handler.showFile(QUrl::fromLocalFile(text).toString(), false, 0);
    ASSERT_TRUE(delegate->previewVisible());
    delegate->pollFrontApp(nullptr);
    EXPECT_TRUE(tapObject(*delegate).enabled);
    EXPECT_EQ(send(space), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->previewVisible());
    delegate->pollFrontApp(nullptr);
    EXPECT_FALSE(tapObject(*delegate).enabled);

    // Another file manager's Space is taken as before.
    workspace.front = kFinderInFront;
    delegate->pollFrontApp(nullptr);
    EXPECT_TRUE(tapObject(*delegate).enabled);
    EXPECT_EQ(send(space), nullptr);
}

// The focus answer the test sets, and the change notice the agent asked for.
class FakeFocus final : public PKWFocusedFieldPort {
public:
    void followFocus() override {}
    PKWFocusedField focusedField() const override { return answer; }
    PKWFocusedField focusedFieldOf(std::uint32_t) const override { return answer; }
    void setAnswerChanged(std::function<void()> handler) override { changed = std::move(handler); }
    void tell(PKWFocusedField now)
    {
        answer = now;
        if (changed) {
            changed();
        }
    }
    PKWFocusedField answer = PKWFocusedField::unknown;
    std::function<void()> changed;
};

TEST_F(AgentModeTest, TheTapIsOffWhileTheFindersTextFieldHasTheFocusAndFollowsItAtOnce)
{
    FakeFocus focus;
    ports.focusedField = &focus;
    auto delegate = startedDelegate();
    ASSERT_TRUE(focus.changed) << "the agent does not follow the focus answer's changes";
    EXPECT_TRUE(tapObject(*delegate).enabled);
    // Told of each change, the tap follows without waiting for the next poll.
    const struct {
        PKWFocusedField focused;
        bool enabled;
    } steps[] = {
        {PKWFocusedField::editableText, false},
        {PKWFocusedField::other, true},
        {PKWFocusedField::editableText, false},
        {PKWFocusedField::unknown, true},  // not known: as before
    };
    for (const auto &step : steps) {
        focus.tell(step.focused);
        EXPECT_EQ(tapObject(*delegate).enabled, step.enabled) << int(step.focused);
    }
    // Another application's text field leaves the tap off as before.
    workspace.front = kEditorInFront;
    focus.tell(PKWFocusedField::editableText);
    EXPECT_FALSE(tapObject(*delegate).enabled);
    // A shown preview takes Space whatever had the focus.
    workspace.front = kFinderInFront;
    ASSERT_TRUE(delegate->showPreviewForPath(text, false));
    focus.tell(PKWFocusedField::editableText);
    EXPECT_TRUE(tapObject(*delegate).enabled);
    PKWKeyEvent space{49, 0, 0};
    EXPECT_EQ(send(space), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->previewVisible());
    delegate.reset();
    // The notice outlives the agent harmlessly.
    focus.tell(PKWFocusedField::other);
}

TEST_F(AgentModeTest, PreviewRequestsOpenCloseAndToggleLikeSpace)
{
    auto delegate = startedDelegate();
    ASSERT_TRUE(previewer.handler.showFile && previewer.handler.close);
    const QString other = dir.write("other.txt", "other");
    const QString uri = QUrl::fromLocalFile(text).toString();

    previewer.handler.close();  // nothing shown: nothing happens
    EXPECT_FALSE(delegate->previewVisible());
    previewer.handler.showFile(uri, true, 0);  // closeIfShown with nothing shown: it opens
    ASSERT_TRUE(delegate->previewVisible());
    EXPECT_EQ(delegate->currentPath(), text);
    previewer.handler.showFile(QUrl::fromLocalFile(other).toString(), false, 0);
    EXPECT_EQ(delegate->currentPath(), other);  // another file, as the file manager's click asks
    previewer.handler.showFile(uri, true, 0);
    EXPECT_FALSE(delegate->previewVisible());
    previewer.handler.showFile(text, false, 0);  // a plain path does too
    ASSERT_TRUE(delegate->previewVisible());
    previewer.handler.close();
    EXPECT_FALSE(delegate->previewVisible());
    EXPECT_EQ(previewer.visibility, (std::vector<bool>{true, false, true, false}));

    for (const QString &refused :
         {QStringLiteral("https://example.org/notes.txt"),
          QUrl::fromLocalFile(dir.path("missing.txt")).toString(), QString()}) {
        previewer.handler.showFile(refused, false, 0);
        EXPECT_FALSE(delegate->previewVisible()) << refused.toStdString();
    }
}

TEST_F(AgentModeTest, RequestsEchoingTheStepsSelectionAreNotFollowed)
{
    const QString a = dir.write("a.txt", "a");
    const QString b = dir.write("b.txt", "b");
    const QString c = dir.write("c.txt", "c");
    auto delegate = startedDelegate();
    previewer.handler.showFile(QUrl::fromLocalFile(a).toString(), false, 0);
    ASSERT_EQ(delegate->currentPath(), a);
    delegate->doStepPreviewBy(1);
    delegate->doStepPreviewBy(1);
    ASSERT_EQ(delegate->currentPath(), c);
    // The file manager asks for b late, after its selection followed the first step.
    previewer.handler.showFile(QUrl::fromLocalFile(b).toString(), false, 0);
    EXPECT_EQ(delegate->currentPath(), c);
    // A file never stepped to is the user's choice.
    previewer.handler.showFile(QUrl::fromLocalFile(text).toString(), false, 0);
    EXPECT_EQ(delegate->currentPath(), text);
    // After a dismissal the steps are forgotten.
    previewer.handler.close();
    previewer.handler.showFile(QUrl::fromLocalFile(b).toString(), false, 0);
    EXPECT_EQ(delegate->currentPath(), b);
}

}  // namespace
