// SPDX-License-Identifier: MIT
// The X11 process list against a private X server: this test program plays the window
// manager, publishing the client lists and catching the activation requests.
#include "platform/linux/DesktopFileManager.h"
#include "platform/linux/X11ProcessList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs the X11 process list and the desktop file manager against a real but private display, and
// checks which processes they find and which windows they ask to activate. The fixture shares one
// Xvfb across the suite, while each test opens its own connection and takes the window manager
// role on it. A test creates windows owned by chosen pids, publishes them as client lists on the
// root, calls the code under test, then reads back the activation messages the server redirected
// to it. DISPLAY has to be set before the process list is first used.
struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};

// A private Xvfb on the first free display from :140, ended by its process id.
class PrivateXServer {
public:
    PrivateXServer()
    {
        for (int display = 140; display < 200; ++display) {
            // An X server holds this lock file for its display number, so an existing one means
            // the number is taken or was left behind; either way the next is tried.
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) {
                continue;
            }
            _server.start(QStringLiteral("Xvfb"),
                          {QStringLiteral(":%1").arg(display), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("640x480x24")});
            // No start at all ends the search, since another display number would not help. The
            // name stays empty, which SetUp reports.
            if (!_server.waitForStarted(5000)) {
                return;
            }
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            // 100 polls of 50 ms give the server about five seconds to create its socket. The name
            // is set only once the socket exists, so a non-empty name means clients can connect.
            for (int waited = 0; waited < 100 && _server.state() == QProcess::Running; ++waited) {
                if (QFileInfo::exists(socket)) {
                    _name = QStringLiteral(":%1").arg(display);
                    return;
                }
                QThread::msleep(50);
            }
            // The same QProcess is started again for the next number, so this run has to be over
            // first.
            _server.kill();
            _server.waitForFinished();
        }
    }
    ~PrivateXServer()
    {
        if (_server.state() != QProcess::NotRunning) {
            // SIGTERM lets Xvfb remove its lock and socket; SIGKILL would leave them, and later
            // runs would skip that display number.
            _server.terminate();
            if (!_server.waitForFinished(3000)) {
                _server.kill();
                _server.waitForFinished();
            }
        }
    }
    const QString &name() const { return _name; }

private:
    QProcess _server;
    QString _name;
};

class X11ProcessListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new PrivateXServer;
        // The real process list opens the display named here on its first use.
        qputenv("DISPLAY", server->name().toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(server->name().isEmpty()) << "Xvfb could not be started";
        connection = xcb_connect(server->name().toUtf8().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // Only the window manager may redirect the root's children: we are it.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        // Waiting for the check makes a round trip, so the redirect is in force before the test
        // body runs. A null result means success; the server refuses the mask if another client
        // already holds it.
        std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(
            connection,
            xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask)));
        ASSERT_EQ(error, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, and then there may be no connection.
        // Disconnecting destroys this test's windows and gives up the redirect, so the next test
        // can claim it.
        if (connection) {
            xcb_disconnect(connection);
        }
        for (QProcess *child : children) {
            child->kill();
            child->waitForFinished();
            delete child;
        }
    }

    xcb_atom_t atom(const char *name)
    {
        // The 0 asks the server to create the atom if it is missing, so XCB_ATOM_NONE comes back
        // only when the request fails.
        std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    // Creates an unmapped child of the root. A pid of 0 leaves _NET_WM_PID out altogether, and a
    // null machine leaves WM_CLIENT_MACHINE out.
    xcb_window_t window(std::uint32_t pid, const char *machine = nullptr)
    {
        const xcb_window_t id = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid != 0) {
            setCardinals(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, {pid});
        }
        if (machine) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLIENT_MACHINE,
                                XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(std::strlen(machine)), machine);
        }
        return id;
    }
    void setCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      const std::vector<std::uint32_t> &values)
    {
        // Replace mode lets a test publish a list or type again over the old one. The flush also
        // sends requests queued earlier, such as the window's creation.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        xcb_flush(connection);
    }
    void setType(xcb_window_t window, const char *type)
    {
        setCardinals(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, {atom(type)});
    }
    // The stacking list runs from bottom to top, so its last window is the topmost.
    void publish(const std::vector<std::uint32_t> &clients,
                 const std::vector<std::uint32_t> &stacking)
    {
        setCardinals(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, clients);
        setCardinals(root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, stacking);
    }
    // A child process whose command name is name: a link of that name to sleep.
    std::uint32_t childNamed(const QString &name)
    {
        // The kernel takes the command name from the last part of the path executed, so starting
        // sleep through the link is enough to rename it.
        const QString link = scratch.path(name);
        QFile::link(QStringLiteral("/bin/sleep"), link);
        auto *child = new QProcess;
        child->start(link, {QStringLiteral("60")});
        EXPECT_TRUE(child->waitForStarted());
        // The fixture owns the child from here; TearDown kills and deletes it, well before its 60
        // seconds are up.
        children.push_back(child);
        return static_cast<std::uint32_t>(child->processId());
    }
    // The activation requests that reached the window manager, as the windows they name.
    std::vector<xcb_window_t> activationRequests()
    {
        std::vector<xcb_window_t> windows;
        xcb_flush(connection);
        // The requests come over another connection, so they get a moment to reach the server. The
        // atom's round trip below then brings in events already sent to this connection.
        QThread::msleep(50);
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        // Drains the queue without blocking, so each call reports only requests made since the
        // previous one.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent with SendEvent, as these requests are; without the
            // mask the comparison would miss them.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                // In EWMH, source 2 marks a request made for a direct user action, as by a pager;
                // requests with another source are not counted.
                if (message->type == active && message->data.data32[0] == 2) {
                    windows.push_back(message->window);
                }
            }
            std::free(event);
        }
        return windows;
    }

    static PrivateXServer *server;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    PKWScratchDir scratch;
    std::vector<QProcess *> children;
};

PrivateXServer *X11ProcessListTest::server = nullptr;

TEST_F(X11ProcessListTest, WalksWindowOwnersAndActivatesTheirTopmostWindow)
{
    const std::unique_ptr<PKWProcessList> processes = PKWMakeX11ProcessList();
    const std::uint32_t self = static_cast<std::uint32_t>(getpid());
    const std::uint32_t other = childNamed(QStringLiteral("sleeper"));
    const xcb_window_t low = window(self);
    const xcb_window_t middle = window(other);
    const xcb_window_t high = window(self);
    const xcb_window_t anonymous = window(0);
    const xcb_window_t remote = window(1, "elsewhere.invalid");  // pid 1 of another machine
    publish({low, middle, high, anonymous, remote}, {low, middle, high, anonymous, remote});

    const std::vector<std::uint32_t> walked = processes->processes();
    std::vector<QString> names;
    for (const std::uint32_t pid : walked) {
        const std::optional<QString> name = processes->nameOf(pid);
        ASSERT_TRUE(name.has_value()) << pid;
        names.push_back(*name);
    }
    // Five windows give two pids: high repeats self, anonymous has no pid, and remote's pid
    // belongs to another machine.
    EXPECT_EQ(walked, (std::vector<std::uint32_t>{self, other}));
    // Our own name is longer than the kernel's 15-byte command name: the program's file name.
    EXPECT_EQ(names, (std::vector<QString>{"platform_process_list_tests", "sleeper"}));

    EXPECT_TRUE(processes->bringToFront(self));
    EXPECT_EQ(activationRequests(), std::vector<xcb_window_t>{high});
    setType(high, "_NET_WM_WINDOW_TYPE_DESKTOP");  // a file manager's desktop never takes it
    EXPECT_TRUE(processes->bringToFront(self));
    EXPECT_EQ(activationRequests(), std::vector<xcb_window_t>{low});
    setType(low, "_NET_WM_WINDOW_TYPE_DOCK");
    // With high a desktop and low a dock, self has no window left to activate.
    EXPECT_FALSE(processes->bringToFront(self));
    EXPECT_FALSE(processes->bringToFront(0));
    EXPECT_TRUE(processes->bringToFront(other));
    // Exactly one request also shows that the two refused calls above sent none, as their messages
    // would still be queued here.
    EXPECT_EQ(activationRequests(), std::vector<xcb_window_t>{middle});
}

TEST_F(X11ProcessListTest, RaiseBringsTheFileManagerProcessToTheFront)
{
    PKWDesktopFileManager fileManager(PKWMakeX11ProcessList());

    const std::uint32_t lowerCase = childNamed(QStringLiteral("finder"));
    // Differs from the other child only in case, and the file manager must match this one.
    const std::uint32_t standIn = childNamed(QStringLiteral("Finder"));
    const xcb_window_t lowerWindow = window(lowerCase);
    const xcb_window_t standInWindow = window(standIn);
    publish({lowerWindow, standInWindow}, {lowerWindow, standInWindow});
    EXPECT_TRUE(fileManager.raise());
    EXPECT_EQ(activationRequests(), std::vector<xcb_window_t>{standInWindow});

    // The stand-in's window has gone: nothing is raised (and the agent starts none).
    publish({lowerWindow}, {lowerWindow});
    // The Finder child still runs and its window still exists; leaving the lists is enough. The
    // remaining finder window must not be taken instead.
    EXPECT_FALSE(fileManager.raise());
    EXPECT_TRUE(activationRequests().empty());
}

}  // namespace
