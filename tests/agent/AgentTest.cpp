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
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Each test sets the answers of recording fakes, then sends a key press or calls a callback the
// agent has left with a port, runs the event loop with settle(), and checks the preview, the log
// and the journal. The journal keeps port calls in order, so a test about later calls clears it
// after start(). A key press is decided at once while the toggle it causes waits for the event
// loop, which is why checks before and after settle() expect different things. The last tests
// build a whole PKWProgram on the same ports, leaving the rig's own agent unstarted.
const PKWFrontApplication kFileManagerInFront{QStringLiteral("Thunar"), QStringLiteral("thunar"),
                                              /*isFileManager=*/true, 0};
const PKWFrontApplication kEditorInFront{QStringLiteral("Editor"), QStringLiteral("editor"),
                                         /*isFileManager=*/false, 0};
// Nemo's window, as the front-application port reports it.
const PKWFrontApplication kSelfPreviewingFileManagerInFront{
    QStringLiteral("Nemo"), QStringLiteral("nemo"), /*isFileManager=*/true, 0};
// An empty optional, used in two ways: as a front-application answer of "none", and in the
// situation table as "no application calls its own previewer".
const std::optional<PKWFrontApplication> kNothingInFront;

// Compared as a whole string, so a change to the program's wording, even to its punctuation, has
// to be made here as well.
const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");
// Expected when the selection port gives no answer at all (an empty optional). An answer that
// holds an empty string means nothing is selected and writes no line.
const QString kSelectionUnreadableLine =
    QString::fromUtf8("Peekwell: 選択項目を読み取れませんでした");
// The words in brackets belong to one failure, activeWindowNotReported. The wording for the other
// failures is checked in EachFailureIsNamedInTheLogLine.
const QString kFallbackLine = QStringLiteral(
    "Peekwell: cannot follow the front window (the window manager does not report the active "
    "window), falling back to polling only");

const QString kLinkOffLine = QStringLiteral(
    "Peekwell: the file manager's selection is not read: assistive technologies are off (turn on "
    "Settings > Accessibility > \"Enable assistive technologies\", or run: gsettings set "
    "org.gnome.desktop.interface toolkit-accessibility true)");
const QString kKeyWatchOffLine = QStringLiteral(
    "Peekwell: Space is not watched: assistive technologies are off (turn on Settings > "
    "Accessibility > \"Enable assistive technologies\")");
const QString kKeyWatchRefusedLine = QStringLiteral(
    "Peekwell: Space is not watched: the desktop lets no program watch the keyboard (turn on the "
    "file manager's own Space action for Peekwell; Nautilus and Nemo need none)");
const QString kNoPreviewerLine = QStringLiteral(
    "Peekwell: previewer requests of Nautilus and Nemo are not answered: no session bus (start "
    "Peekwell inside the desktop session)");

// start() returns this text instead of showing it. The agent tests therefore compare the return
// value and expect no alert, while the program tests expect the same text in the alert port.
const QString kAccessibilityAlert = QString::fromUtf8(
    "To preview files with the Space bar, turn on one checkbox:\n\n"
    "    Settings  >  Accessibility  >\n"
    "    \"Enable assistive technologies\"\n"
    "    (in a terminal: gsettings set org.gnome.desktop.interface toolkit-accessibility true)\n\n"
    "Then open Peekwell again.\n\n"
    "--------------------\n\n"
    "Space キーでのプレビューには、チェックを 1 つ入れてください:\n\n"
    "    設定  >  アクセシビリティ  >\n"
    "    「支援技術を有効にする」\n"
    "    (端末では: gsettings set org.gnome.desktop.interface toolkit-accessibility true)\n\n"
    "そのあと、もう一度 Peekwell を開いてください。");

// Returned when accessibility is on but the key watch still cannot start, so it asks the user to
// check the setting where the first message tells them to turn it on.
const QString kKeyboardAlert = QString::fromUtf8(
    "Could not start watching the keyboard.\n"
    "Check that \"Enable assistive technologies\"\n"
    "(Settings > Accessibility) is on.\n\n"
    "--------------------\n\n"
    "キーボードの監視を開始できませんでした。\n"
    "設定 > アクセシビリティ の\n"
    "「支援技術を有効にする」を確認してください。");

// What a start that works asks of the ports, in order, with a file manager in front.
const PKWJournal kStartWithFileManagerInFront = {"accessibilityEnabled",   "start key watch",
                                                 "key watch enable false", "start watching front",
                                                 "previewer start",        "key watch enable true"};

// Every one of the 32 situations, with the answer written out rather than worked out.
TEST(SpaceRule, EverySituationHasItsAnswer)
{
    // The first five fields are in the order in which the loop hands them to PKWSpaceSituation.
    // They are all bool, so a swapped pair would still compile and would quietly test another
    // situation.
    struct Case {
        bool previewVisible;
        bool fileManagerInFront;
        bool frontPreviewsOnItsOwn;
        bool textFieldFocused;
        bool selectionUnreachable;
        bool taken;
    };
    // Five yes-or-no inputs give 2^5 = 32 rows. Of the 16 without a preview just one is taken:
    // {false, true, false, false, false}, a file manager in front with no previewer of its own, no
    // text field focused and a reachable selection. All 16 with a preview are taken. A new input
    // would double the table.
    const Case cases[] = {
        // No preview shown: only a file manager's plain file view gives up its Space...
        {false, false, false, false, false, false},
        {false, false, false, true, false, false},
        {false, false, true, false, false, false},
        {false, false, true, true, false, false},
        {false, true, false, false, false, true},
        {false, true, false, true, false, false},
        {false, true, true, false, false, false},
        {false, true, true, true, false, false},
        // ...and only while its selection can be reached.
        {false, false, false, false, true, false},
        {false, false, false, true, true, false},
        {false, false, true, false, true, false},
        {false, false, true, true, true, false},
        {false, true, false, false, true, false},
        {false, true, false, true, true, false},
        {false, true, true, false, true, false},
        {false, true, true, true, true, false},
        // A shown preview takes Space to close, whatever else holds.
        {true, false, false, false, false, true},
        {true, false, false, true, false, true},
        {true, false, true, false, false, true},
        {true, false, true, true, false, true},
        {true, true, false, false, false, true},
        {true, true, false, true, false, true},
        {true, true, true, false, false, true},
        {true, true, true, true, false, true},
        {true, false, false, false, true, true},
        {true, false, false, true, true, true},
        {true, false, true, false, true, true},
        {true, false, true, true, true, true},
        {true, true, false, false, true, true},
        {true, true, false, true, true, true},
        {true, true, true, false, true, true},
        {true, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        // Filled by position, so this depends on the order in which PKWSpaceSituation declares its
        // fields. Reordering them there means reordering them here too.
        const PKWSpaceSituation situation{c.previewVisible, c.fileManagerInFront,
                                          c.frontPreviewsOnItsOwn, c.textFieldFocused,
                                          c.selectionUnreachable};
        // The rows have no names, so the message prints all five inputs to identify the one that
        // failed.
        EXPECT_EQ(PKWShouldTakeSpace(situation), c.taken)
            << "visible " << c.previewVisible << " file manager " << c.fileManagerInFront
            << " own previewer " << c.frontPreviewsOnItsOwn << " text field " << c.textFieldFocused
            << " unreachable " << c.selectionUnreachable;
    }
}

// GoogleTest builds a new fixture for each test, so answers, journal and log start fresh every
// time. Rows inside one test do share them, which is why many loops reset or dismiss something
// between rows.
class AgentTest : public ::testing::Test, protected PKWAgentRig {
protected:
    AgentTest()
    {
        // The rig is a base class, so its agent already exists here but has not been started.
        // Setting the front application now means that the first poll, made inside start(),
        // already sees a file manager.
        frontApplication.front = kFileManagerInFront;
        text = dir.write("notes.txt", "hello");
    }
    // The body runs before the members and the rig base are destroyed, so whatever is still queued
    // finds the agent, the controller and the ports alive.
    ~AgentTest() override
    {
        // The program's fatal alert queues a quit; let it pass while no loop runs.
        settle();
    }

    PKWScratchDir dir;
    QString text;
};

// start() is not called: the situation is worked out on demand from the ports and the controller,
// with no need for a key watch or an earlier poll.
TEST_F(AgentTest, TheSituationIsReadFromThePortsKeptAnswers)
{
    // The fields up to focused are what the ports and the controller are made to answer. The rest
    // is the situation expected from them, which can differ from the answers when a question is
    // skipped.
    struct Case {
        const char *name;
        bool shown;
        std::optional<PKWFrontApplication> front;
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
    // Several rows give an answer that must not show up in the result. The editor with a focused
    // text field expects textFieldFocused false, because that question matters just for a file
    // manager. The last row has a file manager in front and still expects fileManagerInFront
    // false, because a visible preview settles the matter first.
    const Case cases[] = {
        {"the file manager's file view", false, kFileManagerInFront, false, other, false, true,
         false, false},
        {"the file manager, focus unknown", false, kFileManagerInFront, false,
         PKWFocusedField::unknown, false, true, false, false},
        {"the file manager's text field", false, kFileManagerInFront, false, typing, false, true,
         false, true},
        {"a file manager that calls its own previewer", false, kSelfPreviewingFileManagerInFront,
         true, other, false, true, true, false},
        // Nothing more is asked about an application that is no file manager.
        {"another application's text field", false, kEditorInFront, false, typing, false, false,
         false, false},
        {"another application with a previewer", false, kEditorInFront, true, other, false, false,
         false, false},
        {"nothing in front", false, kNothingInFront, false, typing, false, false, false, false},
        // A shown preview: nothing else is asked of the desktop.
        {"a preview over the file manager's text field", true, kSelfPreviewingFileManagerInFront,
         true, typing, true, false, false, false},
    };
    for (const Case &c : cases) {
        frontApplication.front = c.front;
        // The fake holds the application that has its own previewer, so a true flag names
        // whichever one is in front. In the editor's row the port would therefore answer yes, and
        // the false expected there shows that the answer was not used.
        previewer.callsItsOwnPreviewer = c.callsItsOwnPreviewer ? c.front : kNothingInFront;
        focus.answer = c.focused;
        if (c.shown) {
            ASSERT_TRUE(PKWShowAndWait(controller, text, false)) << c.name;
        }
        const PKWSpaceSituation situation = agent->currentSituation();
        EXPECT_EQ(situation.previewVisible, c.previewVisible) << c.name;
        EXPECT_EQ(situation.fileManagerInFront, c.fileManagerInFront) << c.name;
        EXPECT_EQ(situation.frontPreviewsOnItsOwn, c.frontPreviewsOnItsOwn) << c.name;
        EXPECT_EQ(situation.textFieldFocused, c.textFieldFocused) << c.name;
        // The decision is the rule's answer for that situation.
        EXPECT_EQ(agent->shouldConsumeSpaceKey(), PKWShouldTakeSpace(situation)) << c.name;
        // Runs after every row, with or without a preview. Left open, a preview would make the
        // next row's previewVisible true and hide its other answers.
        controller.dismissPreview();
    }
}

// The key watch is created and turned off before anything else is set up, and the first poll, the
// last step of start(), turns it on if the front application calls for it. No key is taken from
// the user while the agent is half built.
TEST_F(AgentTest, StartSetsUpInOrderAndWritesNoLineOfItsOwn)
{
    EXPECT_EQ(agent->start(), std::nullopt);
    EXPECT_EQ(journal, kStartWithFileManagerInFront);
    EXPECT_TRUE(keyWatch.decide);
    EXPECT_TRUE(keyWatch.disabledByTimeout);
    EXPECT_TRUE(frontApplication.changed);
    EXPECT_NE(agent->keyWatch(), nullptr);
    ASSERT_NE(agent->frontPollTimer(), nullptr);
    // With switch notices arriving, the poll is just a backstop and can be slow. When the front
    // application cannot be watched the interval drops to 300, as a later test checks.
    EXPECT_EQ(agent->frontPollTimer()->interval(), 2000);
    EXPECT_TRUE(agent->frontPollTimer()->isActive());
    EXPECT_FALSE(agent->frontPollTimer()->isSingleShot());
    EXPECT_TRUE(agent->watchingFrontApplication());
    // The start line and any alert are the program's.
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(alert.messages.isEmpty());
}

// The journal is the usual start without its final "key watch enable true". The watch was already
// off, so the first poll has nothing to change and makes no call.
TEST_F(AgentTest, TheFirstPollLeavesTheWatchOffWhenAnotherApplicationIsInFront)
{
    frontApplication.front = kEditorInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_EQ(journal,
              (PKWJournal{"accessibilityEnabled", "start key watch", "key watch enable false",
                          "start watching front", "previewer start"}));
    EXPECT_FALSE(watchObject().enabled);
}

// Each service starts where its needs are met; one line for each that does not, and the alert
// (with no line) only when nothing can ask for a preview.
TEST_F(AgentTest, EachServiceStartsOnItsOwnAndTheAlertComesOnlyWhenNoneCanServe)
{
    struct Case {
        const char *name;
        bool accessibilityOn;
        bool keyWatchCanStart;
        bool sessionBus;
        std::optional<QString> alert;
        QStringList lines;
        PKWJournal journal;
        bool watchEnabled;
    };
    const PKWJournal noWatch = {"accessibilityEnabled", "start key watch", "previewer start"};
    const PKWJournal watchStaysOff = {"accessibilityEnabled", "start key watch",
                                      "key watch enable false", "start watching front",
                                      "previewer start"};
    const Case cases[] = {
        {"everything", true, true, true, std::nullopt, {}, kStartWithFileManagerInFront, true},
        // X11 with assistive technologies off: the grab stays off over the file manager, whose
        // selection cannot be read.
        {"accessibility off",
         false,
         true,
         true,
         std::nullopt,
         {kLinkOffLine},
         watchStaysOff,
         false},
        {"no key watch", true, false, true, std::nullopt, {kKeyWatchRefusedLine}, noWatch, false},
        {"no session bus",
         true,
         true,
         false,
         std::nullopt,
         {kNoPreviewerLine},
         kStartWithFileManagerInFront,
         true},
        // Wayland with assistive technologies off: Nautilus and Nemo still call.
        {"accessibility off, no key watch",
         false,
         false,
         true,
         std::nullopt,
         {kLinkOffLine, kKeyWatchOffLine},
         noWatch,
         false},
        {"accessibility off, no session bus",
         false,
         true,
         false,
         std::nullopt,
         {kLinkOffLine, kNoPreviewerLine},
         watchStaysOff,
         false},
        // Nothing can ask for a preview: the alert that names the main cause.
        {"no key watch, no session bus", true, false, false, kKeyboardAlert, {}, noWatch, false},
        {"nothing", false, false, false, kAccessibilityAlert, {}, noWatch, false},
    };
    for (const Case &c : cases) {
        journal.clear();
        log.lines.clear();
        accessibility.enabled = c.accessibilityOn;
        keyWatch.canStart = c.keyWatchCanStart;
        previewer.canStart = c.sessionBus;
        auto started = std::make_unique<PKWAgent>(ports, controller);
        EXPECT_EQ(started->start(), c.alert) << c.name;
        EXPECT_EQ(log.lines, c.lines) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
        EXPECT_EQ(started->keyWatch() != nullptr, c.keyWatchCanStart) << c.name;
        EXPECT_EQ(started->frontPollTimer() != nullptr, c.keyWatchCanStart) << c.name;
        EXPECT_EQ(started->watchingFrontApplication(), c.keyWatchCanStart) << c.name;
        if (started->keyWatch()) {
            EXPECT_EQ(started->keyWatch()->isEnabled(), c.watchEnabled) << c.name;
        }
        EXPECT_EQ(started->answersPreviewRequests(), c.sessionBus) << c.name;
        EXPECT_EQ(started->followsFileManager(), c.accessibilityOn) << c.name;
        // The selection is asked for only over the link, and the focus followed only for it.
        fileManager.selection = text;
        fileManager.reads = 0;
        EXPECT_EQ(started->currentSelectionPath().has_value(), c.accessibilityOn) << c.name;
        EXPECT_EQ(fileManager.reads, c.accessibilityOn ? 1 : 0) << c.name;
        // The caller shows the message.
        EXPECT_TRUE(alert.messages.isEmpty()) << c.name;
        started.reset();
    }
}

// Without the link a preview the file managers asked for still closes with Space; the file
// manager's own Space is left to it.
TEST_F(AgentTest, WithoutTheLinkSpaceOnlyClosesAPreviewRequested)
{
    accessibility.enabled = false;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_FALSE(watchObject().enabled);
    EXPECT_EQ(focus.follows, 0);
    EXPECT_EQ(fileManager.reachabilityLooks, 0);
    const PKWKeyPress space{.isSpace = true};
    EXPECT_EQ(send(space), PKWKeyDecision::pass);

    previewer.request(QUrl::fromLocalFile(text).toString(), false, 0);
    settle();
    ASSERT_TRUE(controller.previewVisible());
    agent->pollFrontApp();
    EXPECT_TRUE(watchObject().enabled);
    EXPECT_EQ(send(space), PKWKeyDecision::take);
    settle();
    EXPECT_FALSE(controller.previewVisible());
    agent->pollFrontApp();
    EXPECT_FALSE(watchObject().enabled);
    EXPECT_EQ(fileManager.reads, 0);
    // The line that the selection cannot be read is the start's, not the polls'.
    EXPECT_EQ(log.lines, QStringList{kLinkOffLine});
}

// A request's activation token goes with the show of its preview, and with no other.
TEST_F(AgentTest, ARequestsActivationTokenReachesItsPreviewsActivation)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    const QString uri = QUrl::fromLocalFile(text).toString();
    const QString other = dir.write("other.txt", "other");
    previewer.request(uri, false, 0, QStringLiteral("token-1"));
    settle();
    ASSERT_TRUE(controller.previewVisible());
    // A Space-key show, after a dismissal, carries none.
    previewer.handler.close();
    settle();
    fileManager.selection = other;
    ASSERT_EQ(send({.isSpace = true}), PKWKeyDecision::take);
    settle();
    ASSERT_EQ(controller.currentPath(), other);
    // A request without one (Nemo's) neither; a file that cannot be shown spends its token.
    previewer.request(uri, false, 0);
    settle();
    previewer.request(QUrl::fromLocalFile(dir.write("damaged.png", "not a picture")).toString(),
                      false, 0, QStringLiteral("token-2"));
    settle();
    previewer.request(QUrl::fromLocalFile(other).toString(), false, 0);
    settle();
    EXPECT_EQ(windowActivation.tokens,
              (QStringList{QStringLiteral("token-1"), QString(), QString(), QString()}));
}

TEST_F(AgentTest, WithoutTheSwitchNoticeTheLogSaysSoAndThePollRunsOften)
{
    // Failing to follow the front window is not fatal: start() still succeeds, and polling takes
    // over the work of the missing notice.
    frontApplication.failure = PKWFrontWatchFailure::activeWindowNotReported;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_EQ(log.lines, QStringList{kFallbackLine});
    EXPECT_FALSE(agent->watchingFrontApplication());
    ASSERT_NE(agent->frontPollTimer(), nullptr);
    EXPECT_EQ(agent->frontPollTimer()->interval(), 300);

    // The timer's poll makes the watch follow the front application.
    ASSERT_TRUE(watchObject().enabled);
    // The fake's answer changes without any notice being sent, so the poll timer is what has to
    // discover it.
    frontApplication.front = kEditorInFront;
    settle();
    QTimer wait;
    wait.setSingleShot(true);
    // 400 is longer than the poll interval of 300, so at least one poll falls due during the wait.
    // If the interval is raised, this wait must grow with it.
    wait.start(400);
    while (wait.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_FALSE(watchObject().enabled);
}

TEST_F(AgentTest, EachFailureIsNamedInTheLogLine)
{
    const struct {
        PKWFrontWatchFailure failure;
        const char *reason;
    } cases[] = {
        {PKWFrontWatchFailure::noDisplay, "no display"},
        {PKWFrontWatchFailure::activeWindowNotReported,
         "the window manager does not report the active window"},
        {PKWFrontWatchFailure::changesNotReported, "the desktop does not report its changes"},
        {PKWFrontWatchFailure::noAccessibilityBus, "no accessibility bus"}};
    for (const auto &c : cases) {
        log.lines.clear();
        frontApplication.failure = c.failure;
        PKWAgent started(ports, controller);
        ASSERT_EQ(started.start(), std::nullopt);
        EXPECT_EQ(log.lines, QStringList{QStringLiteral("Peekwell: cannot follow the front window "
                                                        "(%1), falling back to polling only")
                                             .arg(QString::fromUtf8(c.reason))});
    }
}

TEST_F(AgentTest, TheDecisionTakesOnlyAPlainFirstSpaceWhereItIsWanted)
{
    // The front application is part of each row because the decision depends on both halves: a
    // plain Space in the wrong application and a modified Space in the right one are both passed
    // on.
    struct Case {
        const char *name;
        PKWKeyPress press;
        std::optional<PKWFrontApplication> front;
        bool taken;
    };
    // Fields left out of a designated initialiser keep their defaults, so each press states just
    // what is special about it, and {} is a key other than Space with no modifier.
    const PKWKeyPress space{.isSpace = true};
    // Both names are empty and the press is still taken, since the decision rests on isFileManager
    // alone.
    const PKWFrontApplication byAnswerOnly{QString(), QString(), /*isFileManager=*/true, 0};
    // A name makes no file manager: only the port's answer does.
    const PKWFrontApplication nameWithoutAnswer{QStringLiteral("Thunar"), QStringLiteral("thunar"),
                                                /*isFileManager=*/false, 0};
    const Case cases[] = {
        {"plain Space", space, kFileManagerInFront, true},
        {"Shift", {.isSpace = true, .shift = true}, kFileManagerInFront, false},
        {"Control", {.isSpace = true, .control = true}, kFileManagerInFront, false},
        {"Alt", {.isSpace = true, .alt = true}, kFileManagerInFront, false},
        {"Super", {.isSpace = true, .super = true}, kFileManagerInFront, false},
        {"Shift and Control",
         {.isSpace = true, .shift = true, .control = true},
         kFileManagerInFront,
         false},
        {"auto-repeat", {.isSpace = true, .autoRepeat = true}, kFileManagerInFront, false},
        {"another key", {}, kFileManagerInFront, false},
        {"another key, auto-repeated", {.autoRepeat = true}, kFileManagerInFront, false},
        {"another application", space, kEditorInFront, false},
        {"nothing in front", space, kNothingInFront, false},
        {"a file manager by the port's answer", space, byAnswerOnly, true},
        {"a file manager's name without the port's answer", space, nameWithoutAnswer, false},
    };
    // No row calls pollFrontApp(), although the front application changes between rows. The
    // decision has to ask the front port at the time of the press and cannot lean on what the last
    // poll saw.
    ASSERT_EQ(agent->start(), std::nullopt);
    fileManager.selection = QString();  // nothing selected: a taken press shows nothing
    for (const Case &c : cases) {
        frontApplication.front = c.front;
        fileManager.reads = 0;
        // These two counters are compared with their value before the press instead of being
        // reset, because start() has already used them.
        const int follows = focus.follows;
        const int looks = fileManager.reachabilityLooks;
        EXPECT_EQ(send(c.press) == PKWKeyDecision::take, c.taken) << c.name;
        // The toggle never runs inside the decision, only from the event loop afterwards; nor
        // does the decision start following the focus or look whether the selection can be
        // reached (both may ask the bus).
        EXPECT_EQ(fileManager.reads, 0) << c.name;
        EXPECT_EQ(focus.follows, follows) << c.name;
        EXPECT_EQ(fileManager.reachabilityLooks, looks) << c.name;
        settle();
        // A taken press reads the selection once, from the event loop, and a press passed on reads
        // nothing. The empty selection then leaves nothing to show, so no row leaves a preview
        // open for the next.
        EXPECT_EQ(fileManager.reads, c.taken ? 1 : 0) << c.name;
        EXPECT_FALSE(controller.previewVisible()) << c.name;
    }
}

// Follows one preview through its life: the first Space reads the selection and opens it, the
// second closes it without looking at the selection, and the next poll hands the keyboard back to
// the other application.
TEST_F(AgentTest, SpaceOpensTheSelectedFileAndSpaceFromAnywhereClosesIt)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    fileManager.selection = text;
    const PKWKeyPress space{.isSpace = true};
    ASSERT_EQ(send(space), PKWKeyDecision::take);
    // Taking the key does no more than queue the toggle, so nothing is visible until the event
    // loop runs.
    EXPECT_FALSE(controller.previewVisible());
    settle();
    ASSERT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), text);

    // With a preview shown the watch stays on and takes Space whichever application is in front.
    frontApplication.front = kEditorInFront;
    agent->pollFrontApp();
    EXPECT_TRUE(watchObject().enabled);
    ASSERT_EQ(send(space), PKWKeyDecision::take);
    settle();
    EXPECT_FALSE(controller.previewVisible());
    // Still 1 after two taken presses: closing needs no selection, so it works even when the front
    // application has none to give.
    EXPECT_EQ(fileManager.reads, 1);
    agent->pollFrontApp();
    EXPECT_FALSE(watchObject().enabled);
}

// The selected file's content takes long (its converter is slow): the Space that would close
// the preview closes it before it appears, and its converter ends at once.
TEST(AgentSlowRead, ASecondSpaceDropsThePreviewStillBeingRead)
{
    // Declared before the rig and so destroyed after it, which keeps the script and the letter in
    // place for as long as the agent and its converter may use them.
    PKWScratchDir dir;
    // exec replaces the shell with sleep in the same process. The child can then be found under
    // the name "sleep", and ending that one process ends the whole converter.
    const QString converter = dir.write("slow-converter", "#!/bin/sh\nexec sleep 30\n");
    // The file has to be made executable before it can be run as a converter; writing its text
    // does not do that.
    ASSERT_TRUE(
        QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // This test builds its own rig because the converter's path must be put into the ports while
    // the rig is being built. The fixture's rig is made with the ports' usual values.
    PKWAgentRig rig([&converter](PKWPorts &ports) { ports.textutilPath = converter; });
    rig.frontApplication.front = kFileManagerInFront;
    rig.fileManager.selection = dir.write("letter.rtf", "{\\rtf1 letter}");
    ASSERT_EQ(rig.agent->start(), std::nullopt);
    const PKWKeyPress space{.isSpace = true};

    ASSERT_EQ(rig.send(space), PKWKeyDecision::take);
    // Runs the queued toggle, which starts the read and comes back with the show still pending.
    // The converter would hold it there for 30 seconds.
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.controller.showPending());
    const qint64 tool = PKWChildRunning(::getpid(), "sleep", 10000);
    ASSERT_GT(tool, 0);

    // No preview is visible yet, but a pending show counts as something to close, so this press
    // drops it instead of starting a second one.
    ASSERT_EQ(rig.send(space), PKWKeyDecision::take);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.controller.showPending());
    // Left alone, the script would sleep for 30 seconds, so an end within this limit means that
    // dropping the show stopped the process.
    EXPECT_TRUE(PKWProcessEndsWithin(tool, 1000));
    rig.settle();
    EXPECT_FALSE(rig.controller.previewVisible());
    // A null window shows that none was even created, which is stricter than one that was opened
    // and hidden. The empty log below shows that a dropped read is not reported as a failure.
    EXPECT_EQ(rig.controller.window(), nullptr);
    EXPECT_TRUE(rig.log.lines.isEmpty()) << rig.log.lines.join('\n').toStdString();
}

// A press is judged when it arrives, but the toggle runs later, when the world may have changed.
// It therefore checks the front application again and reads the selection itself instead of
// trusting the decision.
TEST_F(AgentTest, TheQueuedToggleLooksAgainAtTheFrontAndTheSelection)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    // The length is passed explicitly because the data begins with a zero byte, which would
    // otherwise end the string at once and leave the file empty.
    const QString blob = dir.write("blob", QByteArray("\0\1", 2));
    struct Case {
        const char *name;
        std::optional<QString> selection;
        bool finderStillInFront;
        bool shown;
        // How often the selection is read: once for each toggle that goes ahead, and 0 when the
        // toggle finds the file manager gone and stops before asking.
        int runs;
    };
    const Case cases[] = {
        {"a text file", text, true, true, 1},
        {"no selection", std::nullopt, true, false, 1},
        {"empty selection", QString(), true, false, 1},
        {"cannot be previewed", blob, true, false, 1},
        {"missing file", dir.path("gone.txt"), true, false, 1},
        {"the file manager left the front", text, false, false, 0},
    };
    for (const Case &c : cases) {
        frontApplication.front = kFileManagerInFront;
        fileManager.selection = c.selection;
        fileManager.reads = 0;
        const PKWKeyPress space{.isSpace = true};
        ASSERT_EQ(send(space), PKWKeyDecision::take) << c.name;
        // The switch happens after the key was taken and before the event loop runs, which is
        // exactly the gap the second look is there for.
        if (!c.finderStillInFront) {
            frontApplication.front = kEditorInFront;
        }
        settle();
        EXPECT_EQ(controller.previewVisible(), c.shown) << c.name;
        EXPECT_EQ(fileManager.reads, c.runs) << c.name;
        controller.dismissPreview();
    }
    // The toggle says only that no answer came; the other line is the text reader's, for the
    // missing file.
    ASSERT_EQ(log.lines.size(), 2);
    // The lines follow the order of the table: "no selection" writes this one and "missing file"
    // the next. The empty selection, the file that cannot be previewed and the lost front write
    // nothing.
    EXPECT_EQ(log.lines[0], kSelectionUnreadableLine);
    EXPECT_TRUE(log.lines[1].endsWith(dir.path("gone.txt"))) << log.lines[1].toStdString();
}

// The steps share one agent and build on each other, so their order matters. Any answer ends a run
// of failures, even an empty one: lines are written at the second, sixth and ninth steps, and the
// failures between them stay silent.
TEST_F(AgentTest, ATakenSpaceWithoutAnAnswerSaysSoOncePerRunOfFailures)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    // No answer and an answer of nothing are different states. This one is an empty optional; the
    // next is a string that is empty but present.
    const std::optional<QString> noAnswer;
    const QString nothingSelected;
    struct Step {
        const char *name;
        std::optional<QString> selection;
        bool lineWritten;
    };
    const Step steps[] = {
        {"nothing selected", nothingSelected, false},
        {"the first press without an answer", noAnswer, true},
        {"the second one", noAnswer, false},
        {"the third one", noAnswer, false},
        {"an answer with nothing selected", nothingSelected, false},
        {"no answer again", noAnswer, true},
        {"and again", noAnswer, false},
        {"a file", text, false},
        {"no answer after a shown file", noAnswer, true},
    };
    const PKWKeyPress space{.isSpace = true};
    for (const Step &step : steps) {
        const qsizetype before = log.lines.size();
        // The press is taken either way: the decision never waits on the bus.
        fileManager.selection = step.selection;
        ASSERT_EQ(send(space), PKWKeyDecision::take) << step.name;
        settle();
        ASSERT_EQ(log.lines.size(), before + (step.lineWritten ? 1 : 0)) << step.name;
        if (step.lineWritten) {
            EXPECT_EQ(log.lines.back(), kSelectionUnreadableLine) << step.name;
        }
        // An empty optional does not equal a string, so this is true just for the step that
        // selects the text file.
        EXPECT_EQ(controller.previewVisible(), step.selection == text) << step.name;
        controller.dismissPreview();
    }
}

// The file manager's selection out of reach (the accessibility bus gone, or back without the
// file manager on it): its Space is passed on, found out by the poll or by the one press taken
// before it, and one line says so for the whole run; once it can be reached, Space is taken
// again. Each step sets the port's answers, polls, then presses Space.
TEST_F(AgentTest, WhileTheSelectionIsOutOfReachSpaceIsPassedOnAndOneLineSaysSo)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    const std::optional<QString> noAnswer;
    // reachable and selection are separate answers. The selection may be readable in the fake
    // while reachable is false, and a failing read may come with reachable true; the steps use
    // both combinations.
    struct Step {
        const char *name;
        bool reachable;
        std::optional<QString> selection;
        bool shownBefore;
        int polls;
        int presses;
        // Expected: each press taken, the watch on after the step, the log's lines so far, a
        // preview shown after the step.
        bool taken;
        bool watchOn;
        int lines;
        bool shown;
    };
    // The steps run on one agent, so each starts from what the last one left. In "gone again
    // before a poll" the agent still holds the earlier poll's good answer, so the press is taken;
    // its read fails, which writes the second line and turns the watch off without a poll. In the
    // last step a poll finds the selection reachable again, which ends that run, so the next
    // failing read writes a third line and the press after it none.
    const Step steps[] = {
        {"the selection can be reached", true, text, false, 1, 1, true, true, 0, true},
        {"the bus goes away: the poll finds it", false, noAnswer, false, 1, 0, false, false, 1,
         false},
        {"a flood of presses meanwhile", false, noAnswer, false, 0, 10, false, false, 1, false},
        {"more polls while it stays away", false, noAnswer, false, 5, 0, false, false, 1, false},
        {"the bus back, the file manager not on it", false, text, false, 2, 3, false, false, 1,
         false},
        {"a shown preview still closes on Space", false, text, true, 0, 1, true, false, 1, false},
        {"the file manager on the bus again", true, text, false, 1, 1, true, true, 1, true},
        {"gone again before a poll: the one press taken says so", false, noAnswer, false, 0, 1,
         true, false, 2, false},
        {"the presses after it are passed on", false, noAnswer, false, 0, 4, false, false, 2,
         false},
        {"reachable again, but the reads fail: taken, one line for them", true, noAnswer, false, 1,
         2, true, true, 3, false},
    };
    const PKWKeyPress space{.isSpace = true};
    for (const Step &step : steps) {
        fileManager.reachable = step.reachable;
        fileManager.selection = step.selection;
        if (step.shownBefore) {
            ASSERT_TRUE(PKWShowAndWait(controller, text, false)) << step.name;
        }
        for (int poll = 0; poll < step.polls; ++poll) {
            agent->pollFrontApp();
        }
        const int reads = fileManager.reads;
        for (int press = 0; press < step.presses; ++press) {
            EXPECT_EQ(send(space) == PKWKeyDecision::take, step.taken) << step.name;
            settle();
        }
        // A press passed on asks the file manager nothing; a shown preview's is its closing.
        const int readsExpected = step.taken && !step.shownBefore ? step.presses : 0;
        EXPECT_EQ(fileManager.reads - reads, readsExpected) << step.name;
        EXPECT_EQ(watchObject().enabled, step.watchOn) << step.name;
        EXPECT_EQ(log.lines.size(), step.lines) << step.name;
        EXPECT_EQ(controller.previewVisible(), step.shown) << step.name;
        controller.dismissPreview();
    }
    // Checks that the lines counted above are all this one, so no other message can make up the
    // number.
    for (const QString &line : log.lines) {
        EXPECT_EQ(line, kSelectionUnreadableLine);
    }
}

// Polls are frequent, so the key watch is called just on a real change: two polls with the file
// manager still in front call nothing, and two with the editor in front switch it off once.
TEST_F(AgentTest, PollTouchesTheTapOnlyWhenItsStateMustChange)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    journal.clear();
    const int follows = focus.follows;
    agent->pollFrontApp();
    agent->pollFrontApp();
    EXPECT_TRUE(journal.empty());
    frontApplication.front = kEditorInFront;
    agent->pollFrontApp();
    agent->pollFrontApp();
    EXPECT_EQ(journal, PKWJournal{"key watch enable false"});
    // Each poll makes sure the focus is followed (the bus may have gone away since).
    EXPECT_EQ(focus.follows, follows + 4);
}

// Starts with the editor in front so that the watch is off, then calls the callback the agent gave
// to the port. The watch must be on when that call returns, with no event loop run and no timer
// involved.
TEST_F(AgentTest, TheFrontChangeNoticePollsAtOnce)
{
    frontApplication.front = kEditorInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    ASSERT_FALSE(watchObject().enabled);
    frontApplication.front = kFileManagerInFront;
    ASSERT_TRUE(frontApplication.changed);
    frontApplication.changed();
    EXPECT_TRUE(watchObject().enabled);
}

// The notice turns the watch on without judging the front application, and the following poll does
// the judging. The second round shows that this works each time, not just for the first notice.
TEST_F(AgentTest, ADisabledByTimeoutNoticeTurnsTheWatchOnWhateverIsInFront)
{
    frontApplication.front = kEditorInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    ASSERT_TRUE(keyWatch.disabledByTimeout);
    for (int notice = 0; notice < 2; ++notice) {
        // Written straight to the fake, behind the agent's back, as when the watch is switched off
        // from outside.
        watchObject().enabled = false;
        keyWatch.disabledByTimeout();
        EXPECT_TRUE(watchObject().enabled);
        // The next poll puts it back to what the front application wants.
        agent->pollFrontApp();
        EXPECT_FALSE(watchObject().enabled);
    }
}

// start() has not run, so there is no key watch. A poll must stop before it uses one, and before
// it begins to follow the focus, since this also covers calls made before a successful start.
TEST_F(AgentTest, WithoutAKeyWatchPollAndReenableDoNothing)
{
    agent->pollFrontApp();
    agent->reenableKeyWatch();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(focus.follows, 0);
}

TEST_F(AgentTest, TeardownStopsTheTimerThenTheFrontNoticeThenTheKeyWatch)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    journal.clear();
    // Destroys the agent while the ports live on in the rig. The front notice goes before the key
    // watch because a notice polls and a poll uses the watch; released the other way round, a late
    // notice could reach a watch that is gone.
    agent.reset();
    EXPECT_EQ(journal, (PKWJournal{"stop watching front", "release key watch", "previewer stop"}));
}

TEST_F(AgentTest, AFileManagerThatCallsItsOwnPreviewerKeepsSpace)
{
    previewer.callsItsOwnPreviewer = kSelfPreviewingFileManagerInFront;
    frontApplication.front = kSelfPreviewingFileManagerInFront;
    ASSERT_EQ(agent->start(), std::nullopt);
    EXPECT_FALSE(watchObject().enabled);
    const PKWKeyPress space{.isSpace = true};
    EXPECT_EQ(send(space), PKWKeyDecision::pass);
    settle();
    EXPECT_EQ(fileManager.reads, 0);

    // Its request opens the preview; then the watch is on and Space closes it from anywhere.
    previewer.request(QUrl::fromLocalFile(text).toString(), false, 0);
    settle();
    ASSERT_TRUE(controller.previewVisible());
    agent->pollFrontApp();
    EXPECT_TRUE(watchObject().enabled);
    EXPECT_EQ(send(space), PKWKeyDecision::take);
    settle();
    EXPECT_FALSE(controller.previewVisible());
    agent->pollFrontApp();
    EXPECT_FALSE(watchObject().enabled);

    // Another file manager's Space is taken as before.
    frontApplication.front = kFileManagerInFront;
    agent->pollFrontApp();
    EXPECT_TRUE(watchObject().enabled);
    EXPECT_EQ(send(space), PKWKeyDecision::take);
}

TEST_F(AgentTest, TheWatchIsOffWhileTheFileManagersTextFieldHasTheFocusAndFollowsItAtOnce)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    ASSERT_TRUE(focus.changed) << "the agent does not follow the focus answer's changes";
    EXPECT_TRUE(watchObject().enabled);
    // Told of each change, the watch follows without waiting for the next poll.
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
        EXPECT_EQ(watchObject().enabled, step.enabled) << int(step.focused);
    }
    // Another application's text field leaves the watch off as before.
    frontApplication.front = kEditorInFront;
    focus.tell(PKWFocusedField::editableText);
    EXPECT_FALSE(watchObject().enabled);
    // A shown preview takes Space whatever had the focus.
    frontApplication.front = kFileManagerInFront;
    ASSERT_TRUE(PKWShowAndWait(controller, text, false));
    // The same notice turned the watch off earlier in this test. With a preview shown it must turn
    // it on, because the preview is considered before the focus.
    focus.tell(PKWFocusedField::editableText);
    EXPECT_TRUE(watchObject().enabled);
    const PKWKeyPress space{.isSpace = true};
    EXPECT_EQ(send(space), PKWKeyDecision::take);
    settle();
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

    previewer.handler.close();

    settle();  // nothing shown: nothing happens
    EXPECT_FALSE(controller.previewVisible());
    previewer.request(uri, true, 0);
    settle();  // closeIfShown with nothing shown: it opens
    ASSERT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), text);
    previewer.request(QUrl::fromLocalFile(other).toString(), false, 0);
    settle();
    EXPECT_EQ(controller.currentPath(), other);  // another file, as the file manager's click asks
    previewer.request(uri, true, 0);
    settle();
    EXPECT_FALSE(controller.previewVisible());
    previewer.request(text, false, 0);
    settle();  // a plain path does too
    ASSERT_TRUE(controller.previewVisible());
    previewer.handler.close();
    settle();
    EXPECT_FALSE(controller.previewVisible());
    EXPECT_EQ(previewer.visibility, (std::vector<bool>{true, false, true, false}));

    for (const QString &refused :
         {QStringLiteral("https://example.org/notes.txt"),
          QUrl::fromLocalFile(dir.path("missing.txt")).toString(), QString()}) {
        previewer.request(refused, false, 7);
        settle();
        EXPECT_FALSE(controller.previewVisible()) << refused.toStdString();
    }

    // The window that asked (when it says which) gets the preview kept above it.
    EXPECT_TRUE(activeWindow.keptAbove.empty());
    previewer.request(uri, false, 0x3a00007);
    settle();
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
    previewer.request(QUrl::fromLocalFile(a).toString(), false, 0);
    settle();
    ASSERT_EQ(controller.currentPath(), a);
    PKWStepAndWait(controller, 1);
    PKWStepAndWait(controller, 1);
    ASSERT_EQ(controller.currentPath(), c);
    // The file manager asks for b late, after its selection followed the first step.
    previewer.request(QUrl::fromLocalFile(b).toString(), false, 0);
    settle();
    EXPECT_EQ(controller.currentPath(), c);
    // A file never stepped to is the user's choice.
    previewer.request(QUrl::fromLocalFile(text).toString(), false, 0);
    settle();
    EXPECT_EQ(controller.currentPath(), text);
    // After a dismissal the steps are forgotten.
    previewer.handler.close();
    settle();
    previewer.request(QUrl::fromLocalFile(b).toString(), false, 0);
    settle();
    EXPECT_EQ(controller.currentPath(), b);
}

// The program's entry into agent mode, on the same fake ports: the rig's own agent stays idle.
using AgentModeEntryTest = AgentTest;

// The alias lets these tests run under their own suite name with the same fixture. The fixture's
// agent is not started, so the journal entries here come from the program's agent.
TEST_F(AgentModeEntryTest, AStartedAgentGetsTheStatusItemAndTheStartLineLast)
{
    struct Case {
        const char *name;
        std::optional<PKWFrontWatchFailure> failure;
        QStringList lines;
        // Without the notice there is no "stop watching front" entry: a front watch that did not
        // start is not stopped.
        PKWJournal teardown;
    };
    const Case cases[] = {
        {"with the switch notice",
         std::nullopt,
         {kStartLine},
         {"stop watching front", "release key watch", "previewer stop"}},
        {"without it",
         PKWFrontWatchFailure::activeWindowNotReported,
         {kFallbackLine, kStartLine},
         {"release key watch", "previewer stop"}},
    };
    for (const Case &c : cases) {
        journal.clear();
        log.lines.clear();
        log.infoLines.clear();
        frontApplication.failure = c.failure;
        // Held by pointer so that the program can be destroyed inside the row and its teardown
        // read from the journal.
        auto program = std::make_unique<PKWProgram>(ports);
        program->enterAgentMode();
        EXPECT_TRUE(program->agentMode()) << c.name;
        EXPECT_TRUE(program->controller().agentMode()) << c.name;
        ASSERT_NE(program->agent(), nullptr) << c.name;
        EXPECT_NE(program->agent()->keyWatch(), nullptr) << c.name;
        // The same in both rows: the failed attempt to watch the front is still recorded, and the
        // start goes on past it.
        EXPECT_EQ(journal, kStartWithFileManagerInFront) << c.name;
        EXPECT_NE(program->statusItem(), nullptr) << c.name;
        // The start line comes after the fallback warning, so it appears once everything else in
        // the start has been done.
        EXPECT_EQ(log.lines, c.lines) << c.name;
        // The start line reports normal operation; the fallback is a warning.
        EXPECT_EQ(log.infoLines, QStringList{kStartLine}) << c.name;
        EXPECT_TRUE(alert.messages.isEmpty()) << c.name;
        // The program's teardown ends the agent's watch.
        journal.clear();
        program.reset();
        EXPECT_EQ(journal, c.teardown) << c.name;
    }
}

// The name is claimed before the agent is created. When another process holds it, the journal
// stays empty: not even the accessibility question is asked, and the log line takes the place of
// an alert.
TEST_F(AgentModeEntryTest, ASecondAgentSaysSoAndEndsBeforeTouchingAnything)
{
    const QString alreadyRunning =
        QString::fromUtf8("Peekwell: エージェントはすでに起動しています");
    struct Case {
        const char *name;
        PKWAgentNameClaim claim;
        bool starts;
    };
    // Having no session bus counts as permission to start, since there is then no way to learn of
    // another agent. Just a definite "held elsewhere" stops the program.
    const Case cases[] = {
        {"the name is ours", PKWAgentNameClaim::taken, true},
        {"no session bus, as before", PKWAgentNameClaim::noBus, true},
        {"another agent holds it", PKWAgentNameClaim::heldElsewhere, false},
    };
    for (const Case &c : cases) {
        journal.clear();
        log.lines.clear();
        agentName.claims = 0;
        agentName.answer = c.claim;
        // Destroyed at the end of each row, so its teardown adds journal entries; clearing the
        // journal at the top of the next row removes them.
        PKWProgram program(ports);
        program.enterAgentMode();
        EXPECT_EQ(agentName.claims, 1) << c.name;
        EXPECT_EQ(program.agent() != nullptr, c.starts) << c.name;
        EXPECT_EQ(program.statusItem() != nullptr, c.starts) << c.name;
        EXPECT_EQ(journal, c.starts ? kStartWithFileManagerInFront : PKWJournal{}) << c.name;
        EXPECT_EQ(log.lines, c.starts ? QStringList{kStartLine} : QStringList{alreadyRunning})
            << c.name;
        EXPECT_TRUE(alert.messages.isEmpty()) << c.name;
    }
}

TEST_F(AgentModeEntryTest, AnAgentThatCannotWorkEndsInItsAlertWithNoStatusItem)
{
    struct Case {
        const char *name;
        bool accessibilityOn;
        bool keyWatchCanStart;
        QString message;
        PKWJournal journal;
    };
    // No session bus either: nothing can ask for a preview.
    const PKWJournal tried = {"accessibilityEnabled", "start key watch", "previewer start"};
    const Case cases[] = {
        {"accessibility off", false, false, kAccessibilityAlert, tried},
        {"no key watch", true, false, kKeyboardAlert, tried},
    };
    previewer.canStart = false;
    for (const Case &c : cases) {
        journal.clear();
        alert.messages.clear();
        accessibility.enabled = c.accessibilityOn;
        keyWatch.canStart = c.keyWatchCanStart;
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
