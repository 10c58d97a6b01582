// SPDX-License-Identifier: MIT
// The agent against fake ports: the Space rule, the agent's start-up and teardown, the
// Space-key watch, the front-application tracking and the previewer requests; and the
// program's entry into agent mode (its alert, its status item, its start line).
#include "AgentFakes.h"

#include "agent/Agent.h"
#include "agent/SpaceKeyWatch.h"
#include "agent/SpaceRule.h"
#include "app/Program.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QHash<QString, QString> kFinderInFront = {
    {QStringLiteral("NSApplicationBundleIdentifier"), QStringLiteral("com.apple.finder")},
    {QStringLiteral("NSApplicationName"), QStringLiteral("Finder")}};
const QHash<QString, QString> kEditorInFront = {
    {QStringLiteral("NSApplicationName"), QStringLiteral("Editor")}};
// Nemo's window, as the workspace reports it.
const QHash<QString, QString> kSelfPreviewingFinderInFront = {
    {QStringLiteral("NSApplicationBundleIdentifier"), QStringLiteral("nemo")},
    {QStringLiteral("NSApplicationName"), QStringLiteral("Finder")}};

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。Finderでファイルを選んで Space。");
const QString kFallbackLine = QStringLiteral(
    "Peekwell: kEventAppFrontSwitched install failed (err=-9868), falling back to polling only");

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

const std::string kKeyDownTap = "CGEventTapCreate 1 0 0 1024";
const std::string kSwitchHandler = "InstallEventHandler " + std::to_string(0x6170706C) + " 7";

// What a start that works asks of the ports, in order, with the Finder in front.
const PKWJournal kStartWithFinderInFront = {"accessibilityEnabled",
                                            "initWithSource selection script",
                                            "compile",
                                            kKeyDownTap,
                                            "CFMachPortCreateRunLoopSource",
                                            "CFRunLoopAddSource",
                                            "CGEventTapEnable false",
                                            kSwitchHandler,
                                            "previewer start",
                                            "CGEventTapEnable true"};

// Every one of the 16 situations, with the answer written out rather than worked out.
TEST(SpaceRule, EverySituationHasItsAnswer)
{
    struct Case {
        bool previewVisible;
        bool fileManagerInFront;
        bool frontPreviewsOnItsOwn;
        bool textFieldFocused;
        bool taken;
    };
    const Case cases[] = {
        // No preview shown: only a file manager's plain file view gives up its Space.
        {false, false, false, false, false},
        {false, false, false, true, false},
        {false, false, true, false, false},
        {false, false, true, true, false},
        {false, true, false, false, true},
        {false, true, false, true, false},
        {false, true, true, false, false},
        {false, true, true, true, false},
        // A shown preview takes Space to close, whatever else holds.
        {true, false, false, false, true},
        {true, false, false, true, true},
        {true, false, true, false, true},
        {true, false, true, true, true},
        {true, true, false, false, true},
        {true, true, false, true, true},
        {true, true, true, false, true},
        {true, true, true, true, true},
    };
    for (const Case &c : cases) {
        const PKWSpaceSituation situation{c.previewVisible, c.fileManagerInFront,
                                          c.frontPreviewsOnItsOwn, c.textFieldFocused};
        EXPECT_EQ(PKWShouldTakeSpace(situation), c.taken)
            << "visible " << c.previewVisible << " file manager " << c.fileManagerInFront
            << " own previewer " << c.frontPreviewsOnItsOwn << " text field " << c.textFieldFocused;
    }
}

class AgentTest : public ::testing::Test, protected PKWAgentRig {
protected:
    AgentTest()
    {
        workspace.front = kFinderInFront;
        text = dir.write("notes.txt", "hello");
    }
    ~AgentTest() override
    {
        // The program's fatal alert queues a quit; let it pass while no loop runs.
        QCoreApplication::processEvents();
    }

    PKWScratchDir dir;
    QString text;
};

TEST_F(AgentTest, TheSituationIsReadFromThePortsKeptAnswers)
{
    const QHash<QString, QString> nothingInFront;
    struct Case {
        const char *name;
        bool shown;
        QHash<QString, QString> front;
        bool callsItsOwnPreviewer;
        PKWFocusedField focused;
        // The situation expected.
        bool previewVisible;
        bool fileManagerInFront;
        bool frontPreviewsOnItsOwn;
        bool textFieldFocused;
    };
    const PKWFocusedField other = PKWFocusedField::other;
    const PKWFocusedField typing = PKWFocusedField::editableText;
    const Case cases[] = {
        {"the Finder's file view", false, kFinderInFront, false, other, false, true, false, false},
        {"the Finder, focus unknown", false, kFinderInFront, false, PKWFocusedField::unknown, false,
         true, false, false},
        {"the Finder's text field", false, kFinderInFront, false, typing, false, true, false, true},
        {"a Finder that calls its own previewer", false, kSelfPreviewingFinderInFront, true, other,
         false, true, true, false},
        // Nothing more is asked about an application that is no file manager.
        {"another application's text field", false, kEditorInFront, false, typing, false, false,
         false, false},
        {"another application with a previewer", false, kEditorInFront, true, other, false, false,
         false, false},
        {"nothing in front", false, nothingInFront, false, typing, false, false, false, false},
        // A shown preview: nothing else is asked of the desktop.
        {"a preview over the Finder's text field", true, kSelfPreviewingFinderInFront, true, typing,
         true, false, false, false},
    };
    for (const Case &c : cases) {
        workspace.front = c.front;
        previewer.callsItsOwnPreviewer = c.callsItsOwnPreviewer ? c.front : nothingInFront;
        focus.answer = c.focused;
        if (c.shown) {
            ASSERT_TRUE(controller.showPreviewForPath(text, false)) << c.name;
        }
        const PKWSpaceSituation situation = agent->currentSituation();
        EXPECT_EQ(situation.previewVisible, c.previewVisible) << c.name;
        EXPECT_EQ(situation.fileManagerInFront, c.fileManagerInFront) << c.name;
        EXPECT_EQ(situation.frontPreviewsOnItsOwn, c.frontPreviewsOnItsOwn) << c.name;
        EXPECT_EQ(situation.textFieldFocused, c.textFieldFocused) << c.name;
        // The decision is the rule's answer for that situation.
        EXPECT_EQ(agent->shouldConsumeSpaceKey(), PKWShouldTakeSpace(situation)) << c.name;
        controller.dismissPreview();
    }
}

TEST_F(AgentTest, StartSetsUpInOrderAndWritesNoLineOfItsOwn)
{
    EXPECT_EQ(agent->start(), std::nullopt);
    EXPECT_EQ(journal, kStartWithFinderInFront);
    EXPECT_EQ(tap.callback, &PKWTapCallback);
    EXPECT_EQ(tap.userInfo, agent.get());
    EXPECT_EQ(frontSwitch.handler, &PKWFrontSwitchHandler);
    EXPECT_EQ(frontSwitch.userData, agent.get());
    EXPECT_NE(agent->selectionScript(), nullptr);
    EXPECT_NE(agent->tapSource(), nullptr);
    ASSERT_NE(agent->frontPollTimer(), nullptr);
    EXPECT_EQ(agent->frontPollTimer()->interval(), 2000);
    EXPECT_TRUE(agent->frontPollTimer()->isActive());
    EXPECT_FALSE(agent->frontPollTimer()->isSingleShot());
    EXPECT_NE(agent->frontSwitchHandler(), nullptr);
    // The start line and any alert are the program's.
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(alert.messages.isEmpty());
}

TEST_F(AgentTest, TheFirstPollLeavesTheTapOffWhenAnotherApplicationIsInFront)
{
    workspace.front = kEditorInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_EQ(journal,
              (PKWJournal{"accessibilityEnabled", "initWithSource selection script", "compile",
                          kKeyDownTap, "CFMachPortCreateRunLoopSource", "CFRunLoopAddSource",
                          "CGEventTapEnable false", kSwitchHandler, "previewer start"}));
    EXPECT_FALSE(tapObject().enabled);
}

TEST_F(AgentTest, AccessibilityOffAnswersTheFirstMessageAndSetsNothingUp)
{
    accessibility.enabled = false;
    EXPECT_EQ(agent->start(), kAccessibilityAlert);
    EXPECT_EQ(journal, PKWJournal{"accessibilityEnabled"});
    EXPECT_EQ(agent->selectionScript(), nullptr);
    EXPECT_EQ(agent->eventTap(), nullptr);
    EXPECT_EQ(agent->frontPollTimer(), nullptr);
    EXPECT_FALSE(focus.changed);
    EXPECT_FALSE(previewer.handler.showFile);
    // The caller shows the message.
    EXPECT_TRUE(alert.messages.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AgentTest, NoTapAnswersTheSecondMessageAfterTheScriptWasMade)
{
    tap.canCreate = false;
    EXPECT_EQ(agent->start(), kKeyboardAlert);
    EXPECT_EQ(journal, (PKWJournal{"accessibilityEnabled", "initWithSource selection script",
                                   "compile", kKeyDownTap}));
    EXPECT_NE(agent->selectionScript(), nullptr);
    EXPECT_EQ(agent->eventTap(), nullptr);
    EXPECT_EQ(agent->tapSource(), nullptr);
    EXPECT_EQ(agent->frontSwitchHandler(), nullptr);
    EXPECT_EQ(agent->frontPollTimer(), nullptr);
    EXPECT_FALSE(previewer.handler.showFile);
    EXPECT_TRUE(alert.messages.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AgentTest, WithoutTheSwitchNoticeTheLogSaysSoAndThePollRunsOften)
{
    frontSwitch.status = eventInternalErr;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_EQ(log.lines, QStringList{kFallbackLine});
    EXPECT_EQ(agent->frontSwitchHandler(), nullptr);
    ASSERT_NE(agent->frontPollTimer(), nullptr);
    EXPECT_EQ(agent->frontPollTimer()->interval(), 300);

    // The timer's poll makes the tap follow the front application.
    ASSERT_TRUE(tapObject().enabled);
    workspace.front = kEditorInFront;
    QCoreApplication::processEvents();
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(400);
    while (wait.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_FALSE(tapObject().enabled);
}

TEST_F(AgentTest, TheCallbackTakesOnlyAPlainFirstSpaceWhereItIsWanted)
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
    ASSERT_EQ(agent->start(), std::nullopt);
    scripting.answer = QString();  // nothing selected: a taken press shows nothing
    for (const Case &c : cases) {
        workspace.front = c.front;
        scripting.executed.clear();
        const int follows = focus.follows;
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
        // The toggle never runs inside the callback, only from the event loop afterwards; nor
        // does the callback start following the focus (that may ask the bus).
        EXPECT_TRUE(scripting.executed.isEmpty()) << c.name;
        EXPECT_EQ(focus.follows, follows) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(scripting.executed.size(), c.taken ? 1 : 0) << c.name;
        EXPECT_FALSE(controller.previewVisible()) << c.name;
    }
}

TEST_F(AgentTest, SpaceOpensTheSelectedFileAndSpaceFromAnywhereClosesIt)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    scripting.answer = text;
    PKWKeyEvent space{49, 0, 0};
    ASSERT_EQ(send(space), nullptr);
    EXPECT_FALSE(controller.previewVisible());
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), text);

    // With a preview shown the tap stays on and takes Space whichever application is in front.
    workspace.front = kEditorInFront;
    agent->pollFrontApp();
    EXPECT_TRUE(tapObject().enabled);
    ASSERT_EQ(send(space), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.previewVisible());
    EXPECT_EQ(scripting.executed, QStringList{QString::fromUtf8(kPKWSelectionScriptSource)});
    agent->pollFrontApp();
    EXPECT_FALSE(tapObject().enabled);
}

TEST_F(AgentTest, TheQueuedToggleLooksAgainAtTheFrontAndTheSelection)
{
    ASSERT_EQ(agent->start(), std::nullopt);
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
        scripting.executed.clear();
        PKWKeyEvent space{49, 0, 0};
        ASSERT_EQ(send(space), nullptr) << c.name;
        if (!c.finderStillInFront) {
            workspace.front = kEditorInFront;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(controller.previewVisible(), c.shown) << c.name;
        EXPECT_EQ(scripting.executed.size(), c.runs) << c.name;
        controller.dismissPreview();
    }
    // The toggle itself says nothing; the one line is the text reader's, for the missing file.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].endsWith(dir.path("gone.txt"))) << log.lines[0].toStdString();
}

TEST_F(AgentTest, PollTouchesTheTapOnlyWhenItsStateMustChange)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    journal.clear();
    const int follows = focus.follows;
    agent->pollFrontApp();
    agent->pollFrontApp();
    EXPECT_TRUE(journal.empty());
    workspace.front = kEditorInFront;
    agent->pollFrontApp();
    agent->pollFrontApp();
    EXPECT_EQ(journal, PKWJournal{"CGEventTapEnable false"});
    // Each poll makes sure the focus is followed (the bus may have gone away since).
    EXPECT_EQ(focus.follows, follows + 4);
}

TEST_F(AgentTest, TheSwitchHandlerPollsAtOnceAndLetsTheEventGoOn)
{
    workspace.front = kEditorInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    ASSERT_FALSE(tapObject().enabled);
    workspace.front = kFinderInFront;
    EXPECT_EQ(frontSwitch.handler(nullptr, nullptr, frontSwitch.userData), eventNotHandledErr);
    EXPECT_TRUE(tapObject().enabled);
}

TEST_F(AgentTest, ADisabledNoticeTurnsTheTapOnWhateverIsInFront)
{
    workspace.front = kEditorInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    for (const PKWCGEventType notice :
         {kCGEventTapDisabledByTimeout, kCGEventTapDisabledByUserInput}) {
        tapObject().enabled = false;
        PKWKeyEvent event;
        EXPECT_EQ(send(event, notice), &event);
        EXPECT_TRUE(tapObject().enabled);
        // The next poll puts it back to what the front application wants.
        agent->pollFrontApp();
        EXPECT_FALSE(tapObject().enabled);
    }
}

TEST_F(AgentTest, WithoutATapPollAndReenableDoNothing)
{
    agent->pollFrontApp();
    agent->reenableEventTap();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(focus.follows, 0);
}

TEST_F(AgentTest, TeardownStopsTheTimerThenTheHandlerThenTheSourceThenTheTap)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    journal.clear();
    agent.reset();
    EXPECT_EQ(journal, (PKWJournal{"RemoveEventHandler", "CFRunLoopSourceInvalidate",
                                   "release source", "release tap", "previewer stop"}));
}

TEST_F(AgentTest, AFileManagerThatCallsItsOwnPreviewerKeepsSpace)
{
    previewer.callsItsOwnPreviewer = kSelfPreviewingFinderInFront;
    workspace.front = kSelfPreviewingFinderInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_FALSE(tapObject().enabled);
    PKWKeyEvent space{49, 0, 0};
    EXPECT_EQ(send(space), &space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scripting.executed.isEmpty());

    // Its request opens the preview; then the tap is on and Space closes it from anywhere.
    previewer.handler.showFile(QUrl::fromLocalFile(text).toString(), false, 0);
    ASSERT_TRUE(controller.previewVisible());
    agent->pollFrontApp();
    EXPECT_TRUE(tapObject().enabled);
    EXPECT_EQ(send(space), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.previewVisible());
    agent->pollFrontApp();
    EXPECT_FALSE(tapObject().enabled);

    // Another file manager's Space is taken as before.
    workspace.front = kFinderInFront;
    agent->pollFrontApp();
    EXPECT_TRUE(tapObject().enabled);
    EXPECT_EQ(send(space), nullptr);
}

TEST_F(AgentTest, TheTapIsOffWhileTheFindersTextFieldHasTheFocusAndFollowsItAtOnce)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    ASSERT_TRUE(focus.changed) << "the agent does not follow the focus answer's changes";
    EXPECT_TRUE(tapObject().enabled);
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
        EXPECT_EQ(tapObject().enabled, step.enabled) << int(step.focused);
    }
    // Another application's text field leaves the tap off as before.
    workspace.front = kEditorInFront;
    focus.tell(PKWFocusedField::editableText);
    EXPECT_FALSE(tapObject().enabled);
    // A shown preview takes Space whatever had the focus.
    workspace.front = kFinderInFront;
    ASSERT_TRUE(controller.showPreviewForPath(text, false));
    focus.tell(PKWFocusedField::editableText);
    EXPECT_TRUE(tapObject().enabled);
    PKWKeyEvent space{49, 0, 0};
    EXPECT_EQ(send(space), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.previewVisible());
    agent.reset();
    // The notice outlives the agent harmlessly.
    focus.tell(PKWFocusedField::other);
}

TEST_F(AgentTest, PreviewRequestsOpenCloseAndToggleLikeSpace)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    ASSERT_TRUE(previewer.handler.showFile && previewer.handler.close);
    const QString other = dir.write("other.txt", "other");
    const QString uri = QUrl::fromLocalFile(text).toString();

    previewer.handler.close();  // nothing shown: nothing happens
    EXPECT_FALSE(controller.previewVisible());
    previewer.handler.showFile(uri, true, 0);  // closeIfShown with nothing shown: it opens
    ASSERT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), text);
    previewer.handler.showFile(QUrl::fromLocalFile(other).toString(), false, 0);
    EXPECT_EQ(controller.currentPath(), other);  // another file, as the file manager's click asks
    previewer.handler.showFile(uri, true, 0);
    EXPECT_FALSE(controller.previewVisible());
    previewer.handler.showFile(text, false, 0);  // a plain path does too
    ASSERT_TRUE(controller.previewVisible());
    previewer.handler.close();
    EXPECT_FALSE(controller.previewVisible());
    EXPECT_EQ(previewer.visibility, (std::vector<bool>{true, false, true, false}));

    for (const QString &refused :
         {QStringLiteral("https://example.org/notes.txt"),
          QUrl::fromLocalFile(dir.path("missing.txt")).toString(), QString()}) {
        previewer.handler.showFile(refused, false, 7);
        EXPECT_FALSE(controller.previewVisible()) << refused.toStdString();
    }

    // The window that asked (when it says which) gets the preview kept above it.
    EXPECT_TRUE(activeWindow.keptAbove.empty());
    previewer.handler.showFile(uri, false, 0x3a00007);
    ASSERT_TRUE(controller.previewVisible());
    ASSERT_NE(controller.window(), nullptr);
    const std::vector<std::pair<quintptr, std::uint32_t>> expected{
        {controller.window()->winId(), 0x3a00007}};
    EXPECT_EQ(activeWindow.keptAbove, expected);
}

TEST_F(AgentTest, RequestsEchoingTheStepsSelectionAreNotFollowed)
{
    const QString a = dir.write("a.txt", "a");
    const QString b = dir.write("b.txt", "b");
    const QString c = dir.write("c.txt", "c");
    ASSERT_EQ(agent->start(), std::nullopt);
    previewer.handler.showFile(QUrl::fromLocalFile(a).toString(), false, 0);
    ASSERT_EQ(controller.currentPath(), a);
    controller.stepPreviewBy(1);
    controller.stepPreviewBy(1);
    ASSERT_EQ(controller.currentPath(), c);
    // The file manager asks for b late, after its selection followed the first step.
    previewer.handler.showFile(QUrl::fromLocalFile(b).toString(), false, 0);
    EXPECT_EQ(controller.currentPath(), c);
    // A file never stepped to is the user's choice.
    previewer.handler.showFile(QUrl::fromLocalFile(text).toString(), false, 0);
    EXPECT_EQ(controller.currentPath(), text);
    // After a dismissal the steps are forgotten.
    previewer.handler.close();
    previewer.handler.showFile(QUrl::fromLocalFile(b).toString(), false, 0);
    EXPECT_EQ(controller.currentPath(), b);
}

// The program's entry into agent mode, on the same fake ports: the rig's own agent stays idle.
using AgentModeEntryTest = AgentTest;

TEST_F(AgentModeEntryTest, AStartedAgentGetsTheStatusItemAndTheStartLineLast)
{
    struct Case {
        const char *name;
        PKWOSStatus switchStatus;
        QStringList lines;
        PKWJournal teardown;
    };
    const Case cases[] = {
        {"with the switch notice",
         0,
         {kStartLine},
         {"RemoveEventHandler", "CFRunLoopSourceInvalidate", "release source", "release tap",
          "previewer stop"}},
        {"without it",
         eventInternalErr,
         {kFallbackLine, kStartLine},
         {"CFRunLoopSourceInvalidate", "release source", "release tap", "previewer stop"}},
    };
    for (const Case &c : cases) {
        journal.clear();
        log.lines.clear();
        frontSwitch.status = c.switchStatus;
        auto program = std::make_unique<PKWProgram>(ports);
        program->enterAgentMode();
        EXPECT_TRUE(program->agentMode()) << c.name;
        EXPECT_TRUE(program->controller().agentMode()) << c.name;
        ASSERT_NE(program->agent(), nullptr) << c.name;
        EXPECT_EQ(tap.userInfo, program->agent()) << c.name;
        EXPECT_EQ(journal, kStartWithFinderInFront) << c.name;
        EXPECT_NE(program->statusItem(), nullptr) << c.name;
        EXPECT_EQ(log.lines, c.lines) << c.name;
        EXPECT_TRUE(alert.messages.isEmpty()) << c.name;
        // The program's teardown ends the agent's watch.
        journal.clear();
        program.reset();
        EXPECT_EQ(journal, c.teardown) << c.name;
    }
}

TEST_F(AgentModeEntryTest, AnAgentThatCannotWorkEndsInItsAlertWithNoStatusItem)
{
    struct Case {
        const char *name;
        bool accessibilityOn;
        bool tapCanBeMade;
        QString message;
        PKWJournal journal;
    };
    const Case cases[] = {
        {"accessibility off", false, true, kAccessibilityAlert, {"accessibilityEnabled"}},
        {"no keyboard tap",
         true,
         false,
         kKeyboardAlert,
         {"accessibilityEnabled", "initWithSource selection script", "compile", kKeyDownTap}},
    };
    for (const Case &c : cases) {
        journal.clear();
        alert.messages.clear();
        accessibility.enabled = c.accessibilityOn;
        tap.canCreate = c.tapCanBeMade;
        PKWProgram program(ports);
        program.enterAgentMode();
        EXPECT_EQ(alert.messages, QStringList{c.message}) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
        EXPECT_TRUE(program.agentMode()) << c.name;
        EXPECT_EQ(program.statusItem(), nullptr) << c.name;
        EXPECT_TRUE(log.lines.isEmpty()) << c.name;
    }
}

}  // namespace
