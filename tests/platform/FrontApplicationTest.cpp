// SPDX-License-Identifier: MIT
// The front application and its change notice against a private Xvfb, with openbox and
// without a window manager.
#include "X11TestSession.h"

#include "platform/FrontApplication.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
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
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(session.connection(), 0, session.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(session.connection());
}

void pump(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
}

TEST(FrontApplicationTest, EachActivationOfAnotherWindowCallsTheNoticeUntilStopped)
{
    PKWX11TestSession session(/*withWindowManager=*/true);
    ASSERT_TRUE(session.valid()) << "Xvfb or openbox could not be started";
    PKWFocusWindow first("First", "first");
    PKWFocusWindow second("Second", "second");
    pump(300ms);

    int switches = 0;
    ASSERT_EQ(PKWSystemFrontApplication().startWatching([&switches] { ++switches; }), std::nullopt);
    // The window manager focuses new windows on its own, late on a loaded machine: count
    // from the moment the first activation has been seen and everything has settled.
    requestActivation(session, first.window());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (switches == 0 && std::chrono::steady_clock::now() < deadline) {
        pump(50ms);
    }
    ASSERT_GE(switches, 1);
    pump(500ms);
    switches = 0;

    requestActivation(session, second.window());
    const auto secondDeadline = std::chrono::steady_clock::now() + 20s;
    while (switches == 0 && std::chrono::steady_clock::now() < secondDeadline) {
        pump(50ms);
    }
    pump(300ms);
    EXPECT_EQ(switches, 1);
    // Activating the window that is already active is no switch.
    requestActivation(session, second.window());
    pump(300ms);
    EXPECT_EQ(switches, 1);

    // The front application is the active window's: its class and instance (both "Second"
    // here), and no file manager.
    const std::optional<PKWFrontApplication> front = PKWSystemFrontApplication().frontApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->name, QStringLiteral("Second"));
    EXPECT_EQ(front->instanceName, QStringLiteral("Second"));
    EXPECT_FALSE(front->isFileManager);

    PKWSystemFrontApplication().stopWatching();
    requestActivation(session, first.window());
    pump(300ms);
    EXPECT_EQ(switches, 1);
}

// The answer kept while watching is never stale: a switch not yet seen by the event loop is
// read when the answer is asked for, and its notice still comes once, from the event loop.
TEST(FrontApplicationTest, TheKeptAnswerFollowsASwitchTheEventLoopHasNotSeenYet)
{
    PKWX11TestSession session(/*withWindowManager=*/true);
    ASSERT_TRUE(session.valid()) << "Xvfb or openbox could not be started";
    PKWFocusWindow first("First", "first");
    PKWFocusWindow second("Second", "second");
    pump(300ms);
    int switches = 0;
    ASSERT_EQ(PKWSystemFrontApplication().startWatching([&switches] { ++switches; }), std::nullopt);
    requestActivation(session, first.window());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<PKWFrontApplication> front;
    while ((!front || front->name != u"First") && std::chrono::steady_clock::now() < deadline) {
        pump(50ms);
        front = PKWSystemFrontApplication().frontApplication();
    }
    ASSERT_TRUE(front && front->name == u"First") << (front ? front->name.toStdString() : "none");
    pump(300ms);
    switches = 0;

    // Activated, and waited for on the server alone: the event loop does not turn meanwhile.
    requestActivation(session, second.window());
    const xcb_atom_t activeWindow = atom(session.connection(), "_NET_ACTIVE_WINDOW");
    const auto secondDeadline = std::chrono::steady_clock::now() + 20s;
    bool active = false;
    while (!active && std::chrono::steady_clock::now() < secondDeadline) {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(session.connection(),
                                   xcb_get_property(session.connection(), 0, session.root(),
                                                    activeWindow, XCB_ATOM_WINDOW, 0, 1),
                                   nullptr);
        active = reply && xcb_get_property_value_length(reply) == 4 &&
                 *static_cast<xcb_window_t *>(xcb_get_property_value(reply)) == second.window();
        std::free(reply);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(active);
    front = PKWSystemFrontApplication().frontApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->name, QStringLiteral("Second"));
    EXPECT_EQ(switches, 0);  // never from inside the question
    pump(300ms);
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(PKWSystemFrontApplication().frontApplication(), front);
    PKWSystemFrontApplication().stopWatching();
}

// Without the watch each answer is asked of the server, and the properties read for one window
// are never given for another: every activation, back and forth, is answered by its own window.
TEST(FrontApplicationTest, WithoutTheWatchEachAnswerIsTheActiveWindowsOwn)
{
    PKWX11TestSession session(/*withWindowManager=*/true);
    ASSERT_TRUE(session.valid()) << "Xvfb or openbox could not be started";
    PKWFocusWindow first("First", "first");
    PKWFocusWindow second("Second", "second");
    pump(300ms);
    PKWSystemFrontApplication().stopWatching();
    for (const auto &[window, name] :
         {std::pair{first.window(), u"First"}, std::pair{second.window(), u"Second"},
          std::pair{first.window(), u"First"}, std::pair{first.window(), u"First"},
          std::pair{second.window(), u"Second"}}) {
        requestActivation(session, window);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::optional<PKWFrontApplication> front;
        while ((!front || front->name != name) && std::chrono::steady_clock::now() < deadline) {
            pump(20ms);
            front = PKWSystemFrontApplication().frontApplication();
        }
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->name, QString::fromUtf16(name));
        EXPECT_EQ(front->instanceName, QString::fromUtf16(name));
        // Asked again with nothing changed: the same answer.
        EXPECT_EQ(PKWSystemFrontApplication().frontApplication(), front);
    }
}

TEST(FrontApplicationTest, WatchingFailsWithoutAWindowManagerThatTracksTheActiveWindow)
{
    PKWX11TestSession session(/*withWindowManager=*/false);
    ASSERT_TRUE(session.valid());
    int switches = 0;
    EXPECT_EQ(PKWSystemFrontApplication().startWatching([&switches] { ++switches; }),
              PKWFrontWatchFailure::activeWindowNotReported);
    // No window is active there: nothing is in front.
    EXPECT_EQ(PKWSystemFrontApplication().frontApplication(), std::nullopt);
    EXPECT_EQ(switches, 0);
}

}  // namespace
