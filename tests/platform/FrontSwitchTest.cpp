// SPDX-License-Identifier: MIT
// The front-application notice against a private Xvfb, with openbox and without a window
// manager.
#include "X11TestSession.h"

#include "platform/FrontSwitch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Only the tests that expect installation to fail pass this counter, and neither reads it; the
// activation test counts in a local.
int gSwitches = 0;

// Adds one to the int behind userData, so that int must outlive the installed handler.
PKWOSStatus countingHandler(PKWEventHandlerCallRef, PKWEventRef, void *userData)
{
    ++*static_cast<int *>(userData);
    return eventNotHandledErr;
}

constexpr PKWEventTypeSpec kFrontSwitched{kEventClassApplication, kEventAppFrontSwitched};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 (only_if_exists) creates the atom if no client has interned it yet; a failed request
    // gives a null reply and so XCB_NONE.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

// Asks the window manager to activate window, as a pager would.
void requestActivation(const PKWX11TestSession &session, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(session.connection(), "_NET_ACTIVE_WINDOW");
    // In EWMH, source 2 means a pager or direct user action; a window manager may refuse source 1,
    // an ordinary application.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root window, where the window manager listens through these
    // substructure masks; message.window names the window to activate.
    xcb_send_event(session.connection(), 0, session.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // xcb buffers requests, so without the flush the message could stay queued while the caller
    // pumps.
    xcb_flush(session.connection());
}

// Runs Qt events on the calling thread for at least the whole duration; it does not return early
// when something arrives.
void pump(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
}

TEST(FrontSwitchTest, EachActivationOfAnotherWindowCallsTheHandlerUntilRemoved)
{
    PKWX11TestSession session(/*withWindowManager=*/true);
    ASSERT_TRUE(session.valid()) << "Xvfb or openbox could not be started";
    PKWFocusWindow first("First", "first");
    PKWFocusWindow second("Second", "second");
    pump(300ms);

    // Declared before handler, so if an ASSERT returns early the handler is destroyed before the
    // counter it points to.
    int switches = 0;
    std::unique_ptr<PKWEventHandler> handler;
    ASSERT_EQ(PKWSystemFrontSwitch().InstallEventHandler(countingHandler, kFrontSwitched, &switches,
                                                         handler),
              0);
    ASSERT_NE(handler, nullptr);
    // The window manager focuses new windows on its own, late on a loaded machine: count
    // from the moment the first activation has been seen and everything has settled.
    requestActivation(session, first.window());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (switches == 0 && std::chrono::steady_clock::now() < deadline) {
        pump(50ms);
    }
    ASSERT_GE(switches, 1);
    pump(500ms);
    // Drops whatever the start-up focus changes added, so that the next activation counts from 0.
    switches = 0;

    requestActivation(session, second.window());
    const auto secondDeadline = std::chrono::steady_clock::now() + 20s;
    while (switches == 0 && std::chrono::steady_clock::now() < secondDeadline) {
        pump(50ms);
    }
    // The loop above ends at the first call; pumping on lets a duplicate notice show as 2.
    pump(300ms);
    EXPECT_EQ(switches, 1);
    // Activating the window that is already active is no switch.
    requestActivation(session, second.window());
    pump(300ms);
    EXPECT_EQ(switches, 1);

    PKWSystemFrontSwitch().RemoveEventHandler(std::move(handler));
    // second is active here, so this is a real switch and would raise the count to 2 if the
    // handler were still installed.
    requestActivation(session, first.window());
    pump(300ms);
    EXPECT_EQ(switches, 1);
}

TEST(FrontSwitchTest, InstallFailsWithoutAWindowManagerThatTracksTheActiveWindow)
{
    PKWX11TestSession session(/*withWindowManager=*/false);
    ASSERT_TRUE(session.valid());
    std::unique_ptr<PKWEventHandler> handler;
    EXPECT_EQ(PKWSystemFrontSwitch().InstallEventHandler(countingHandler, kFrontSwitched,
                                                         &gSwitches, handler),
              eventInternalErr);
    EXPECT_EQ(handler, nullptr);
}

TEST(FrontSwitchTest, OnlyTheFrontSwitchEventCanBeInstalled)
{
    std::unique_ptr<PKWEventHandler> handler;
    // The class matches kFrontSwitched and only the kind differs, hence the kind error; no X
    // session is started for this check.
    EXPECT_EQ(
        PKWSystemFrontSwitch().InstallEventHandler(
            countingHandler, PKWEventTypeSpec{kEventClassApplication, 8}, &gSwitches, handler),
        eventKindIncorrectErr);
    EXPECT_EQ(handler, nullptr);
}

}  // namespace
