// SPDX-License-Identifier: MIT
// The X11 keyboard tap against a private Xvfb: what it takes, what it leaves alone, and how it
// lets go of the keyboard when its callback does not answer.
#include "X11TestSession.h"

#include "platform/KeyboardTap.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct TapCall {
    PKWCGEventType type;
    std::int64_t keycode;
    PKWCGEventFlags flags;
    std::int64_t autorepeat;
};

// Records every call; drops key-downs while drop is set, passes them on otherwise. The
// answers list, when not empty, gives the answer for each key-down in turn.
struct TapRecorder {
    std::vector<TapCall> calls;
    bool drop = true;
    std::vector<bool> dropAnswers;

    std::size_t keyDowns() const
    {
        return std::count_if(calls.begin(), calls.end(),
                             [](const TapCall &call) { return call.type == kCGEventKeyDown; });
    }
};

PKWKeyEvent *recordingCallback(PKWCGEventTapProxy, PKWCGEventType type, PKWKeyEvent *event,
                               void *userInfo)
{
    auto &recorder = *static_cast<TapRecorder *>(userInfo);
    recorder.calls.push_back({type, CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode),
                              CGEventGetFlags(event),
                              CGEventGetIntegerValueField(event, kCGKeyboardEventAutorepeat)});
    if (type != kCGEventKeyDown) {
        return event;
    }
    bool drop = recorder.drop;
    const std::size_t index = recorder.keyDowns() - 1;
    if (index < recorder.dropAnswers.size()) {
        drop = recorder.dropAnswers[index];
    }
    return drop ? nullptr : event;
}

class KeyboardTapTest : public ::testing::Test {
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
        source.reset();
        tapHandle.reset();
        focus.reset();
    }

    // Makes a tap that reports to recorder, with its source on this thread.
    void makeTap()
    {
        tapHandle = port().CGEventTapCreate(
            kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
            PKWCGEventMaskBit(kCGEventKeyDown), recordingCallback, &recorder);
        ASSERT_NE(tapHandle, nullptr);
        source = port().CFMachPortCreateRunLoopSource(*tapHandle);
        port().CFRunLoopAddSource(*source);
    }

    // Lets the callback run on this thread and the focus window read what reached it.
    void pump(std::chrono::milliseconds duration = 300ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            focus->collect(5ms);
        }
    }

    // Types keycode (press, then release) while the callback's thread keeps running.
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

    static PKWKeyboardTapPort &port() { return PKWSystemKeyboardTap(); }

    static PKWX11TestSession *session;
    xcb_keycode_t space = 0;
    std::unique_ptr<PKWFocusWindow> focus;
    TapRecorder recorder;
    std::unique_ptr<PKWEventTap> tapHandle;
    std::unique_ptr<PKWRunLoopSource> source;
};

PKWX11TestSession *KeyboardTapTest::session = nullptr;

TEST_F(KeyboardTapTest, StartsDisabledAndLeavesSpaceAloneUntilEnabled)
{
    makeTap();
    EXPECT_FALSE(port().CGEventTapIsEnabled(*tapHandle));
    typeWhilePumping(space);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, space), 1u);

    port().CGEventTapEnable(*tapHandle, true);
    EXPECT_TRUE(port().CGEventTapIsEnabled(*tapHandle));
    port().CGEventTapEnable(*tapHandle, false);
    EXPECT_FALSE(port().CGEventTapIsEnabled(*tapHandle));
    focus->keys.clear();
    typeWhilePumping(space);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, space), 1u);
}

TEST_F(KeyboardTapTest, DroppedSpaceReachesNoWindowAndPassedSpaceDoes)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);

    typeWhilePumping(space);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].type, kCGEventKeyDown);
    EXPECT_EQ(recorder.calls[0].keycode, kPKWKeyCodeSpace);
    EXPECT_EQ(recorder.calls[0].flags, 0u);
    EXPECT_EQ(recorder.calls[0].autorepeat, 0);
    EXPECT_EQ(focusCount(true, space), 0u);
    EXPECT_EQ(focusCount(false, space), 0u) << "the release of a dropped press is dropped too";

    recorder.drop = false;
    typeWhilePumping(space);
    EXPECT_EQ(recorder.keyDowns(), 2u);
    EXPECT_EQ(focusCount(true, space), 1u);
    EXPECT_EQ(focusCount(false, space), 1u);
    EXPECT_TRUE(port().CGEventTapIsEnabled(*tapHandle));
}

TEST_F(KeyboardTapTest, SpaceWithAModifierIsNeverGrabbed)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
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
        EXPECT_EQ(recorder.keyDowns(), 0u);
        EXPECT_EQ(focusCount(true, space), 1u);
        EXPECT_EQ(focusCount(false, space), 1u);
    }
}

TEST_F(KeyboardTapTest, LocksDoNotStopTheGrabAndShowInTheFlags)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
    struct Case {
        std::uint32_t lockKeysym;
        PKWCGEventFlags flag;
    };
    for (const Case &lockCase : {Case{kTestKeysymCapsLock, kCGEventFlagMaskAlphaShift},
                                 Case{kTestKeysymNumLock, kCGEventFlagMaskNumericPad}}) {
        SCOPED_TRACE(lockCase.lockKeysym);
        const xcb_keycode_t lock = session->keycodeOf(lockCase.lockKeysym);
        ASSERT_NE(lock, 0);
        recorder.calls.clear();
        focus->keys.clear();
        session->tap(lock);  // lock on
        pump(50ms);
        typeWhilePumping(space);
        session->tap(lock);  // lock off
        pump(50ms);
        ASSERT_EQ(recorder.keyDowns(), 1u);
        EXPECT_EQ(recorder.calls[0].flags, lockCase.flag);
        EXPECT_EQ(focusCount(true, space), 0u);
    }
}

TEST_F(KeyboardTapTest, OtherKeysReachTheFocusedWindowWithoutTheCallback)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
    const xcb_keycode_t a = session->keycodeOf(kTestKeysymA);
    typeWhilePumping(a);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, a), 1u);
    EXPECT_EQ(focusCount(false, a), 1u);
}

TEST_F(KeyboardTapTest, AHeldSpaceRepeatsAreMarkedAndCanBePassedOn)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
    // The first press is taken, the repeats are passed on, as the agent does. The key is held
    // past the server's repeat delay (660 ms by default), so the server's auto-repeat runs.
    recorder.dropAnswers = {true};
    recorder.drop = false;
    session->press(space);
    pump(1200ms);
    session->release(space);
    pump(200ms);
    ASSERT_GE(recorder.keyDowns(), 2u) << "the server made no repeats";
    EXPECT_EQ(recorder.calls[0].autorepeat, 0);
    for (std::size_t i = 1; i < recorder.calls.size(); ++i) {
        EXPECT_NE(recorder.calls[i].autorepeat, 0) << i;
    }
    // The window (without detectable auto-repeat) gets each repeat with a release before it.
    EXPECT_EQ(focusCount(true, space), recorder.keyDowns() - 1);
    EXPECT_GE(focusCount(false, space), focusCount(true, space));

    // After the release the next press is a fresh one, although its release went elsewhere.
    recorder.calls.clear();
    recorder.dropAnswers.clear();
    typeWhilePumping(space);
    ASSERT_EQ(recorder.keyDowns(), 1u);
    EXPECT_EQ(recorder.calls[0].autorepeat, 0);
}

TEST_F(KeyboardTapTest, APassedPressLeavesTheNextPressFresh)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
    recorder.drop = false;
    typeWhilePumping(space);
    typeWhilePumping(space);
    ASSERT_EQ(recorder.keyDowns(), 2u);
    EXPECT_EQ(recorder.calls[1].autorepeat, 0) << "the release went to the window, not to us";
}

TEST_F(KeyboardTapTest, AnUnansweredPressIsReplayedWithinTheBoundAndDisablesTheTap)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
    // The callback's thread is busy: nothing is pumped while the press waits.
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
    EXPECT_FALSE(port().CGEventTapIsEnabled(*tapHandle));

    // Once the thread runs again it hears of the timeout, and never of the press.
    pump(200ms);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].type, kCGEventTapDisabledByTimeout);

    // Enabled again, the tap works as before.
    port().CGEventTapEnable(*tapHandle, true);
    focus->keys.clear();
    typeWhilePumping(space);
    EXPECT_EQ(recorder.keyDowns(), 1u);
    EXPECT_EQ(focusCount(true, space), 0u);
}

TEST_F(KeyboardTapTest, NoTapWhileAnotherClientHoldsPlainSpace)
{
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_generic_error_t *error = xcb_request_check(
        other,
        xcb_grab_key_checked(other, 0, root, 0, space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(
        port().CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                PKWCGEventMaskBit(kCGEventKeyDown), recordingCallback, &recorder),
        nullptr);
    xcb_disconnect(other);
    // With the other grab gone a tap can be made again.
    makeTap();
}

TEST_F(KeyboardTapTest, NothingIsHeldOnceTheSourceOrTheTapIsGone)
{
    makeTap();
    port().CGEventTapEnable(*tapHandle, true);
    port().CFRunLoopSourceInvalidate(*source);
    QElapsedTimer clock;
    clock.start();
    typeWhilePumping(space);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(focusCount(true, space), 1u);

    tapHandle.reset();
    focus->keys.clear();
    typeWhilePumping(space);
    EXPECT_EQ(focusCount(true, space), 1u);
}

}  // namespace
