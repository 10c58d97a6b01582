// SPDX-License-Identifier: MIT
// The X11 key watch against a private Xvfb: what it takes, what it leaves alone, and how it
// lets go of the keyboard when its decision does not come, when its owner is stopped and when
// its grab helper or its owner dies; and how it reads a press's modifiers.
#include "X11TestSession.h"

#include "platform/BuildConfig.h"
#include "platform/linux/X11KeyWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One call of the decision, or (timedOut) the disabled-by-timeout notice.
struct WatchCall {
    bool timedOut = false;
    PKWKeyPress press;
};

// Records every call; takes presses while take is set, passes them on otherwise. The answers
// list, when not empty, gives the answer for each press in turn.
struct WatchRecorder {
    std::vector<WatchCall> calls;
    bool take = true;
    std::vector<bool> takeAnswers;

    std::size_t presses() const
    {
        return std::count_if(calls.begin(), calls.end(),
                             [](const WatchCall &call) { return !call.timedOut; });
    }

    PKWKeyDecider decider()
    {
        return [this](const PKWKeyPress &press) {
            calls.push_back({false, press});
            bool takeIt = take;
            const std::size_t index = presses() - 1;
            if (index < takeAnswers.size()) {
                takeIt = takeAnswers[index];
            }
            return takeIt ? PKWKeyDecision::take : PKWKeyDecision::pass;
        };
    }
    std::function<void()> timeoutNotice()
    {
        return [this] { calls.push_back({true, {}}); };
    }
};

bool noModifiers(const PKWKeyPress &press)
{
    return !press.shift && !press.control && !press.alt && !press.super;
}

// The name, state and parent of a process, from /proc; nothing once it is reaped.
struct ProcessStatus {
    std::string name;
    char state = '?';
    pid_t parent = -1;
};
std::optional<ProcessStatus> processStatus(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    // "pid (name) state parent ...": the name may hold spaces and parentheses.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (!file || open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    ProcessStatus status;
    status.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    rest >> status.state >> status.parent;
    return status;
}

// A process has ended once it is reaped or a zombie that nobody has reaped yet.
bool processEnded(pid_t pid)
{
    const std::optional<ProcessStatus> status = processStatus(pid);
    return !status || status->state == 'Z' || status->state == 'X';
}

// The key grab helpers that parent started.
std::vector<pid_t> grabHelpersOf(pid_t parent)
{
    std::vector<pid_t> helpers;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid) {
            continue;
        }
        const std::optional<ProcessStatus> status = processStatus(pid);
        if (status && status->parent == parent && status->name == "keygrab" && !processEnded(pid)) {
            helpers.push_back(pid);
        }
    }
    return helpers;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class KeyWatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new PKWX11TestSession(/*withWindowManager=*/false); }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(session->valid()) << "Xvfb could not be started";
        space = session->keycodeOf(kTestKeysymSpace);
        ASSERT_NE(space, 0);
        focus = std::make_unique<PKWFocusWindow>("FocusTest", "focus");
        ASSERT_TRUE(focus->valid());
        focus->takeFocus();
    }

    void TearDown() override
    {
        watch.reset();
        focus.reset();
    }

    // Makes a watch that reports to recorder on this thread.
    void makeWatch()
    {
        watch = port().startWatching(recorder.decider(), recorder.timeoutNotice());
        ASSERT_NE(watch, nullptr);
    }

    // Lets the decision run on this thread and the focus window read what reached it.
    void pump(std::chrono::milliseconds duration = 300ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            focus->collect(5ms);
        }
    }

    // Types keycode (press, then release) while the deciding thread keeps running.
    void typeWhilePumping(xcb_keycode_t keycode)
    {
        session->press(keycode);
        pump(100ms);
        session->release(keycode);
        pump(200ms);
    }

    std::size_t focusCount(bool press, xcb_keycode_t keycode) const
    {
        return std::count_if(focus->keys.begin(), focus->keys.end(),
                             [&](const PKWFocusWindow::KeyRecord &record) {
                                 return record.press == press && record.keycode == keycode;
                             });
    }

    static PKWKeyWatchPort &port() { return PKWSystemKeyWatch(); }

    // The state tools/key-watch-owner writes: "enabled N" once it has enabled its watch N
    // times; empty before.
    QByteArray ownerState() const
    {
        QFile file(ownerDir.filePath(QStringLiteral("state")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    // Starts a process of its own that owns a watch taking every press, and waits until the
    // watch is enabled.
    std::optional<PKWTestChild> startOwner()
    {
        const QString program = qEnvironmentVariable("PEEKWELL_KEY_WATCH_OWNER");
        if (program.isEmpty() || !ownerDir.isValid()) {
            ADD_FAILURE() << "PEEKWELL_KEY_WATCH_OWNER names no program";
            return std::nullopt;
        }
        std::optional<PKWTestChild> owner =
            PKWTestChild::start(program, {ownerDir.filePath(QStringLiteral("state"))});
        if (!owner ||
            !waitUntil([&] { return ownerState() == "enabled 1"; }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the owner's watch was never enabled";
            return std::nullopt;
        }
        return owner;
    }

    static PKWX11TestSession *session;
    xcb_keycode_t space = 0;
    std::unique_ptr<PKWFocusWindow> focus;
    WatchRecorder recorder;
    std::unique_ptr<PKWKeyWatch> watch;
    QTemporaryDir ownerDir;
};

PKWX11TestSession *KeyWatchTest::session = nullptr;

TEST_F(KeyWatchTest, StartsDisabledAndLeavesSpaceAloneUntilEnabled)
{
    makeWatch();
    EXPECT_FALSE(watch->isEnabled());
    typeWhilePumping(space);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, space), 1u);

    watch->setEnabled(true);
    EXPECT_TRUE(watch->isEnabled());
    watch->setEnabled(false);
    EXPECT_FALSE(watch->isEnabled());
    focus->keys.clear();
    typeWhilePumping(space);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, space), 1u);
}

TEST_F(KeyWatchTest, DroppedSpaceReachesNoWindowAndPassedSpaceDoes)
{
    makeWatch();
    watch->setEnabled(true);

    typeWhilePumping(space);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_FALSE(recorder.calls[0].timedOut);
    EXPECT_TRUE(recorder.calls[0].press.isSpace);
    EXPECT_TRUE(noModifiers(recorder.calls[0].press));
    EXPECT_FALSE(recorder.calls[0].press.autoRepeat);
    EXPECT_EQ(focusCount(true, space), 0u);
    EXPECT_EQ(focusCount(false, space), 0u) << "the release of a dropped press is dropped too";

    recorder.take = false;
    typeWhilePumping(space);
    EXPECT_EQ(recorder.presses(), 2u);
    EXPECT_EQ(focusCount(true, space), 1u);
    EXPECT_EQ(focusCount(false, space), 1u);
    EXPECT_TRUE(watch->isEnabled());
}

TEST_F(KeyWatchTest, SpaceWithAModifierIsNeverGrabbed)
{
    makeWatch();
    watch->setEnabled(true);
    for (const std::uint32_t modifier :
         {kTestKeysymShiftL, kTestKeysymControlL, kTestKeysymAltL, kTestKeysymSuperL}) {
        SCOPED_TRACE(modifier);
        const xcb_keycode_t modifierKey = session->keycodeOf(modifier);
        ASSERT_NE(modifierKey, 0);
        focus->keys.clear();
        session->press(modifierKey);
        typeWhilePumping(space);
        session->release(modifierKey);
        pump(50ms);
        EXPECT_EQ(recorder.presses(), 0u);
        EXPECT_EQ(focusCount(true, space), 1u);
        EXPECT_EQ(focusCount(false, space), 1u);
    }
}

TEST_F(KeyWatchTest, LocksDoNotStopTheGrabNorCountAsModifiers)
{
    makeWatch();
    watch->setEnabled(true);
    for (const std::uint32_t lockKeysym : {kTestKeysymCapsLock, kTestKeysymNumLock}) {
        SCOPED_TRACE(lockKeysym);
        const xcb_keycode_t lock = session->keycodeOf(lockKeysym);
        ASSERT_NE(lock, 0);
        recorder.calls.clear();
        focus->keys.clear();
        session->tap(lock);  // lock on
        pump(50ms);
        typeWhilePumping(space);
        session->tap(lock);  // lock off
        pump(50ms);
        ASSERT_EQ(recorder.presses(), 1u);
        EXPECT_TRUE(recorder.calls[0].press.isSpace);
        EXPECT_TRUE(noModifiers(recorder.calls[0].press));
        EXPECT_EQ(focusCount(true, space), 0u);
    }
}

TEST_F(KeyWatchTest, OtherKeysReachTheFocusedWindowWithoutTheCallback)
{
    makeWatch();
    watch->setEnabled(true);
    const xcb_keycode_t a = session->keycodeOf(kTestKeysymA);
    typeWhilePumping(a);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, a), 1u);
    EXPECT_EQ(focusCount(false, a), 1u);
}

TEST_F(KeyWatchTest, AHeldSpaceRepeatsAreMarkedAndCanBePassedOn)
{
    makeWatch();
    watch->setEnabled(true);
    // The first press is taken, the repeats are passed on, as the agent does. The key is held
    // past the server's repeat delay (660 ms by default), so the server's auto-repeat runs.
    recorder.takeAnswers = {true};
    recorder.take = false;
    session->press(space);
    pump(1200ms);
    session->release(space);
    pump(200ms);
    ASSERT_GE(recorder.presses(), 2u) << "the server made no repeats";
    EXPECT_FALSE(recorder.calls[0].press.autoRepeat);
    for (std::size_t i = 1; i < recorder.calls.size(); ++i) {
        EXPECT_TRUE(recorder.calls[i].press.autoRepeat) << i;
    }
    // The window (without detectable auto-repeat) gets each repeat with a release before it.
    EXPECT_EQ(focusCount(true, space), recorder.presses() - 1);
    EXPECT_GE(focusCount(false, space), focusCount(true, space));

    // After the release the next press is a fresh one, although its release went elsewhere.
    recorder.calls.clear();
    recorder.takeAnswers.clear();
    typeWhilePumping(space);
    ASSERT_EQ(recorder.presses(), 1u);
    EXPECT_FALSE(recorder.calls[0].press.autoRepeat);
}

TEST_F(KeyWatchTest, APassedPressLeavesTheNextPressFresh)
{
    makeWatch();
    watch->setEnabled(true);
    recorder.take = false;
    typeWhilePumping(space);
    typeWhilePumping(space);
    ASSERT_EQ(recorder.presses(), 2u);
    EXPECT_FALSE(recorder.calls[1].press.autoRepeat) << "the release went to the window, not to us";
}

TEST_F(KeyWatchTest, AnUnansweredPressIsReplayedWithinTheBoundAndDisablesTheWatch)
{
    makeWatch();
    watch->setEnabled(true);
    // The deciding thread is busy: nothing is pumped while the press waits.
    QElapsedTimer clock;
    clock.start();
    session->press(space);
    std::int64_t arrivedAfter = -1;
    while (clock.elapsed() < 1500 && arrivedAfter < 0) {
        focus->collect(2ms);
        if (focusCount(true, space) > 0) {
            arrivedAfter = clock.elapsed();
        }
    }
    session->release(space);
    ASSERT_GE(arrivedAfter, 0) << "the press never reached the window";
    EXPECT_LT(arrivedAfter, 400) << "the keyboard was held past the answer bound";
    EXPECT_FALSE(watch->isEnabled());

    // Once the thread runs again it hears of the timeout, and never of the press.
    pump(200ms);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].timedOut);

    // Enabled again, the watch works as before.
    watch->setEnabled(true);
    focus->keys.clear();
    typeWhilePumping(space);
    EXPECT_EQ(recorder.presses(), 1u);
    EXPECT_EQ(focusCount(true, space), 0u);
}

TEST_F(KeyWatchTest, ADecisionThatHasBegunIsWaitedForUpToItsGrace)
{
    // Slow decisions, well inside the grace and well past it (the bound and the grace together
    // are a second).
    struct Case {
        std::chrono::milliseconds decisionTime;
        bool taken;
    };
    for (const Case c : {Case{400ms, true}, Case{1600ms, false}}) {
        SCOPED_TRACE(c.decisionTime.count());
        recorder.calls.clear();
        focus->keys.clear();
        const PKWKeyDecider record = recorder.decider();
        watch.reset();  // the last case's grab first
        watch = port().startWatching(
            [&](const PKWKeyPress &press) {
                std::this_thread::sleep_for(c.decisionTime);
                return record(press);
            },
            recorder.timeoutNotice());
        ASSERT_NE(watch, nullptr);
        watch->setEnabled(true);
        // Typed at once: held through the slow decision, the key would repeat.
        session->tap(space);
        pump(c.decisionTime + 500ms);
        EXPECT_EQ(recorder.presses(), 1u);
        EXPECT_EQ(focusCount(true, space), c.taken ? 0u : 1u);
        const bool timedOut = std::any_of(recorder.calls.begin(), recorder.calls.end(),
                                          [](const WatchCall &call) { return call.timedOut; });
        EXPECT_EQ(timedOut, !c.taken);
        EXPECT_EQ(watch->isEnabled(), c.taken);
    }
}

TEST_F(KeyWatchTest, AStoppedOwnerNeverHoldsTheKeyboardPastTheBound)
{
    std::optional<PKWTestChild> owner = startOwner();
    ASSERT_TRUE(owner);
    owner->signal(SIGSTOP);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<ProcessStatus> status = processStatus(owner->pid());
            return status && status->state == 'T';
        },
        2000ms));

    // Typed at once, as a person would: the keys after Space wait behind the frozen press.
    const xcb_keycode_t a = session->keycodeOf(kTestKeysymA);
    QElapsedTimer clock;
    clock.start();
    session->tap(space);
    session->tap(a);
    session->tap(a);
    while (clock.elapsed() < 3000 && focusCount(true, a) < 2) {
        focus->collect(2ms);
    }
    const std::int64_t arrivedAfter = clock.elapsed();
    owner->signal(SIGCONT);
    ASSERT_EQ(focusCount(true, space), 1u) << "the press was not passed on";
    ASSERT_EQ(focusCount(true, a), 2u) << "the keys after it never came";
    EXPECT_LT(arrivedAfter, 1500) << "the keyboard was held while the owner was stopped";
    const auto firstOf = [&](xcb_keycode_t keycode) {
        return std::find_if(focus->keys.begin(), focus->keys.end(), [&](const auto &record) {
            return record.press && record.keycode == keycode;
        });
    };
    EXPECT_LT(firstOf(space), firstOf(a)) << "the keys came out of order";

    // Running again, the owner hears of the timeout, enables the watch again, and it takes
    // Space as before.
    ASSERT_TRUE(waitUntil([&] { return ownerState() == "enabled 2"; }, 5000ms))
        << ownerState().constData();
    focus->keys.clear();
    session->tap(space);
    session->tap(a);
    while (focusCount(true, a) < 1 && clock.elapsed() < 10000) {
        focus->collect(2ms);
    }
    EXPECT_EQ(focusCount(true, space), 0u);
    EXPECT_EQ(focusCount(true, a), 1u);
}

TEST_F(KeyWatchTest, TheGrabHelperEndsWithItsOwner)
{
    std::optional<PKWTestChild> owner = startOwner();
    ASSERT_TRUE(owner);
    const std::vector<pid_t> helpers = grabHelpersOf(owner->pid());
    ASSERT_EQ(helpers.size(), 1u);
    owner->signal(SIGKILL);
    ASSERT_TRUE(owner->waitForExit(2000ms));
    EXPECT_TRUE(waitUntil([&] { return processEnded(helpers[0]); }, 1000ms))
        << "the helper outlived its owner";
    // And with it the grab.
    typeWhilePumping(space);
    EXPECT_EQ(focusCount(true, space), 1u);
}

TEST_F(KeyWatchTest, AWatchWhoseHelperDiesIsDisabledAndSaysSo)
{
    makeWatch();
    watch->setEnabled(true);
    const std::vector<pid_t> helpers = grabHelpersOf(::getpid());
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(::kill(helpers[0], SIGKILL), 0);
    pump(300ms);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].timedOut);
    EXPECT_FALSE(watch->isEnabled());
    // It stays off, and Space reaches the window untouched.
    watch->setEnabled(true);
    EXPECT_FALSE(watch->isEnabled());
    typeWhilePumping(space);
    EXPECT_EQ(recorder.presses(), 0u);
    EXPECT_EQ(focusCount(true, space), 1u);
    EXPECT_TRUE(grabHelpersOf(::getpid()).empty()) << "the dead helper was not reaped";
}

TEST_F(KeyWatchTest, NoWatchWhileAnotherClientHoldsPlainSpace)
{
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_generic_error_t *error = xcb_request_check(
        other,
        xcb_grab_key_checked(other, 0, root, 0, space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(port().startWatching(recorder.decider(), recorder.timeoutNotice()), nullptr);
    xcb_disconnect(other);
    // With the other grab gone a watch can be made again.
    makeWatch();
}

TEST_F(KeyWatchTest, NoWatchWithoutADecision)
{
    EXPECT_EQ(port().startWatching(PKWKeyDecider(), recorder.timeoutNotice()), nullptr);
}

TEST_F(KeyWatchTest, NothingIsHeldOnceTheWatchIsGone)
{
    makeWatch();
    watch->setEnabled(true);
    watch.reset();
    typeWhilePumping(space);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, space), 1u);
    EXPECT_EQ(focusCount(false, space), 1u);
}

TEST(KeyGrabLaunchPath, PrefersTheInstallLayoutNextToTheProgram)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("libexec/peekwell")));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString helper = dir.filePath(QStringLiteral("libexec/peekwell/keygrab"));
    QFile file(helper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Not executable: not taken.
    const QString fallBack = PKWKeyGrabLaunchPath(bin);
    EXPECT_TRUE(fallBack == QString::fromUtf8(PEEKWELL_KEYGRAB_PATH) ||
                fallBack == QString::fromUtf8(PEEKWELL_KEYGRAB_BUILD_PATH))
        << fallBack.toStdString();
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    EXPECT_EQ(PKWKeyGrabLaunchPath(bin), helper);
}

TEST(KeyPressFromX11State, ModifiersAreShiftControlAltAndSuperAndNeverALock)
{
    constexpr std::uint16_t numLock = XCB_MOD_MASK_2;
    struct Case {
        const char *name;
        std::uint16_t state;
        std::uint16_t numLockMask;
        bool shift, control, alt, super;
    };
    const Case cases[] = {
        {"none", 0, numLock, false, false, false, false},
        {"Caps Lock", XCB_MOD_MASK_LOCK, numLock, false, false, false, false},
        {"Num Lock", numLock, numLock, false, false, false, false},
        {"both locks", XCB_MOD_MASK_LOCK | numLock, numLock, false, false, false, false},
        {"Shift", XCB_MOD_MASK_SHIFT, numLock, true, false, false, false},
        {"Control", XCB_MOD_MASK_CONTROL, numLock, false, true, false, false},
        {"Alt (Mod1)", XCB_MOD_MASK_1, numLock, false, false, true, false},
        {"AltGr (Mod5)", XCB_MOD_MASK_5, numLock, false, false, true, false},
        {"Super (Mod4)", XCB_MOD_MASK_4, numLock, false, false, false, true},
        {"Hyper (Mod3)", XCB_MOD_MASK_3, numLock, false, false, false, true},
        // Without a Num Lock key, Mod2 is one more Super.
        {"Mod2 not Num Lock", XCB_MOD_MASK_2, 0, false, false, false, true},
        {"Shift with Caps Lock", XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK, numLock, true, false,
         false, false},
    };
    for (const Case &c : cases) {
        for (const bool repeat : {false, true}) {
            const PKWKeyPress press =
                PKWKeyPressFromX11State(/*isSpace=*/true, c.state, c.numLockMask, repeat);
            EXPECT_TRUE(press.isSpace) << c.name;
            EXPECT_EQ(press.autoRepeat, repeat) << c.name;
            EXPECT_EQ(press.shift, c.shift) << c.name;
            EXPECT_EQ(press.control, c.control) << c.name;
            EXPECT_EQ(press.alt, c.alt) << c.name;
            EXPECT_EQ(press.super, c.super) << c.name;
        }
    }
    EXPECT_FALSE(PKWKeyPressFromX11State(/*isSpace=*/false, 0, numLock, false).isSpace);
}

}  // namespace
