// SPDX-License-Identifier: MIT
#include "X11TestSession.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

// Builds a private X session out of child processes, and sends key presses through it to a window
// that records them. The session starts the server, reads the display number from a pipe, sets
// DISPLAY, connects, and then waits for the window manager if one is wanted; a failure on the way
// leaves it not valid. The focus window finds the server through DISPLAY, so it must be created
// while the session lives. Faked keys go from the session's connection to the server and from
// there to the focused window, whose collect reads them. Children lead process groups of their
// own, so signals can reach their descendants too.
extern char **environ;

namespace {

using namespace std::chrono_literals;

// xcb allocates replies with malloc, so they must go back through free and not delete.
template <typename T>
struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// Creates the atom if it is unknown; gives none when the connection fails.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

}  // namespace

// Gives nothing when the program is not found or cannot be spawned. A child that starts and then
// exits at once still counts as started.
std::optional<PKWTestChild> PKWTestChild::start(const QString &program,
                                                const QStringList &arguments,
                                                const QStringList &extraEnvironment, int keepFd)
{
    // posix_spawn does not search PATH, so a bare name is looked up here, while a name with a
    // slash is used as it stands.
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    std::vector<QByteArray> argumentBytes{path.toLocal8Bit()};
    for (const QString &argument : arguments) {
        argumentBytes.push_back(argument.toLocal8Bit());
    }
    // These pointers lead into argumentBytes, so they are taken once that vector is complete, and
    // it must stay unchanged until the spawn.
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes) {
        argv.push_back(bytes.data());
    }
    // The spawned program finds the end of its arguments by this null; the environment below needs
    // one too.
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    for (char **item = environ; *item; ++item) {
        environmentBytes.emplace_back(*item);
    }
    for (const QString &item : extraEnvironment) {
        environmentBytes.push_back(item.toLocal8Bit());
    }
    std::vector<char *> envp;
    for (QByteArray &bytes : environmentBytes) {
        envp.push_back(bytes.data());
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group whose id equals its pid. stop relies on
    // that when it signals the negative pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet children: their output is not the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    (void)keepFd;  // left open: the caller made it without close-on-exec
    pid_t pid = -1;
    // The error number is the return value, not errno, and pid has a meaning only when it is 0.
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::nullopt;
    }
    return PKWTestChild(pid);
}

PKWTestChild &PKWTestChild::operator=(PKWTestChild &&other) noexcept
{
    if (this != &other) {
        // The child held so far is ended first, or nothing would reap it. Taking the pid out of
        // other keeps its destructor from ending the process that has just moved here.
        stop();
        _pid = other._pid;
        other._pid = -1;
    }
    return *this;
}

void PKWTestChild::signal(int signalNumber) const
{
    // kill takes -1 as every process the user may signal, so an object whose child was reaped or
    // moved away must not get that far.
    if (_pid > 0) {
        ::kill(_pid, signalNumber);
    }
}

// The result is the raw wait status, to be read with WEXITSTATUS and its kin: an exit code of 3
// arrives as 768. Without a child it returns nothing at once.
std::optional<int> PKWTestChild::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (_pid > 0) {
        int status = 0;
        // Looks before checking the deadline, so a timeout of zero still notices a child that has
        // already exited.
        const pid_t done = waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            // Once reaped, the number may be given to another process, so it is forgotten here.
            _pid = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

void PKWTestChild::stop()
{
    // Nothing is left to end after a move or an earlier wait that reaped the child.
    if (_pid <= 0) {
        return;
    }
    ::kill(-_pid, SIGTERM);
    ::kill(_pid, SIGTERM);
    if (!waitForExit(1000ms)) {
        ::kill(-_pid, SIGKILL);
        ::kill(_pid, SIGKILL);
        int status = 0;
        // SIGKILL cannot be caught, so this wait without a timeout comes to an end and leaves no
        // zombie.
        waitpid(_pid, &status, 0);
    } else {
        // The group may hold grandchildren that outlived the leader.
        ::kill(-_pid, SIGKILL);
    }
    _pid = -1;
}

PKWFocusWindow::PKWFocusWindow(const QByteArray &wmClassName, const QByteArray &title)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        // A failed connection is still an object that has to be released. _connection stays null,
        // which is what valid() reports.
        xcb_disconnect(c);
        return;
    }
    _connection = c;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    _window = xcb_generate_id(c);
    // The values must follow the order of the mask bits: the background pixel first, then the
    // event mask.
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS |
                                                             XCB_EVENT_MASK_KEY_RELEASE |
                                                             XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, _window, screen->root, 10, 10, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, _window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        title.size(), title.constData());
    // WM_CLASS holds two strings, each ended by a null byte; "foo" becomes 8 bytes. The length
    // comes from size(), as strlen would stop at the first null.
    const QByteArray wmClass = wmClassName + '\0' + wmClassName + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, _window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        wmClass.size(), wmClass.constData());
    // The window may not be viewable yet when the constructor returns; takeFocus waits for that.
    xcb_map_window(c, _window);
    xcb_flush(c);
}

PKWFocusWindow::~PKWFocusWindow()
{
    if (_connection) {
        xcb_disconnect(_connection);
    }
}

void PKWFocusWindow::takeFocus()
{
    // The window must be viewable before it can take the focus; the map may be held by a
    // window manager for a moment.
    for (int i = 0; i < 100; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            _connection, xcb_get_window_attributes(_connection, _window), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    xcb_set_input_focus(_connection, XCB_INPUT_FOCUS_POINTER_ROOT, _window, XCB_CURRENT_TIME);
    // The answer itself is not used. Its arrival shows that the server has handled the focus
    // request, so keys faked afterwards on another connection come to this window.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

// Runs for the whole of wait even when keys arrive early, and adds to keys without clearing what
// earlier calls left there.
void PKWFocusWindow::collect(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // xcb may already have read events into its own queue, where poll cannot see them, so the
        // queue is emptied before sleeping on the socket.
        while (xcb_generic_event_t *event = xcb_poll_for_event(_connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                // Press and release events share one layout. The state field holds the modifiers
                // as they were just before the event, so pressing Shift does not yet show Shift.
                const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
                keys.push_back({type == XCB_KEY_PRESS, key->detail, key->state});
            }
            std::free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd fd{xcb_get_file_descriptor(_connection), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

PKWX11TestSession::PKWX11TestSession(bool withWindowManager)
{
    // Kept apart from the value so that the destructor can tell an empty DISPLAY from an unset
    // one.
    _hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    _previousDisplay = qgetenv("DISPLAY");
    int fds[2];
    // A plain pipe has no close-on-exec flag, so the server inherits the write end it is told to
    // report on.
    if (pipe(fds) != 0) {
        return;
    }
    _server = PKWTestChild::start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
         QStringLiteral("tcp")},
        {}, fds[1]);
    // With our copy of the write end closed, a server that dies ends the read at once; otherwise
    // the poll would sit out its ten seconds.
    close(fds[1]);
    QByteArray number;
    if (_server) {
        pollfd fd{fds[0], POLLIN, 0};
        char buffer[16];
        // The number may come in pieces, so reading goes on to the line feed: "12" and a line feed
        // become display ":12".
        while (poll(&fd, 1, 10000) > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, n);
            if (number.contains('\n')) {
                break;
            }
        }
    }
    close(fds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        return;
    }
    _display = QStringLiteral(":") + QString::fromLatin1(number);
    // Has to be set before the connection below, which takes its display from here, and before the
    // window manager, which is started with a copy of our environment.
    qputenv("DISPLAY", _display.toLatin1());
    _connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(_connection)) {
        return;
    }
    _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    if (withWindowManager) {
        // Static, so the directory outlasts the window manager and is shared by later sessions in
        // this process.
        static QTemporaryDir home;
        _windowManager = PKWTestChild::start(
            QStringLiteral("openbox"), {QStringLiteral("--sm-disable")},
            {QStringLiteral("HOME=") + home.path(),
             QStringLiteral("XDG_CONFIG_HOME=") + home.path() + QStringLiteral("/config"),
             QStringLiteral("XDG_CACHE_HOME=") + home.path() + QStringLiteral("/cache")});
        if (!_windowManager || !waitForWindowManager()) {
            return;
        }
    }
    _valid = true;
}

// A window manager announces itself by filling this property on the root window, so a value of any
// length will do. Gives up after 500 rounds of 10 ms, about five seconds.
bool PKWX11TestSession::waitForWindowManager()
{
    const xcb_atom_t supported = internAtom(_connection, "_NET_SUPPORTED");
    for (int i = 0; i < 500; ++i) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            _connection, xcb_get_property(_connection, 0, _root, supported, XCB_ATOM_ANY, 0, 1024),
            nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) > 0) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

PKWX11TestSession::~PKWX11TestSession()
{
    if (_connection) {
        xcb_disconnect(_connection);
    }
    // The window manager goes before the server, since it would otherwise lose its display while
    // still running.
    _windowManager.reset();
    _server.reset();
    if (_hadDisplay) {
        qputenv("DISPLAY", _previousDisplay);
    } else {
        qunsetenv("DISPLAY");
    }
}

// Looks at the first symbol of a key, the one without Shift, so 0x61 for "a" is found but 0x41 for
// "A" is not. Returns 0 when nothing matches, which is no real key because X keycodes start at 8.
xcb_keycode_t PKWX11TestSession::keycodeOf(std::uint32_t keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        _connection, xcb_get_keyboard_mapping(_connection, setup->min_keycode, count), nullptr));
    if (!mapping) {
        return 0;
    }
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count; ++i) {
        // The table holds keysyms_per_keycode entries for each key in turn. With 7 per key and a
        // lowest keycode of 8, i = 30 reads entry 210 and stands for keycode 38.
        if (symbols[i * mapping->keysyms_per_keycode] == keysym) {
            return static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
    }
    return 0;
}

// Returns once the request is sent, not when it is handled; sync waits for that. The key stays
// down until release.
void PKWX11TestSession::press(xcb_keycode_t keycode) const
{
    xcb_test_fake_input(_connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(_connection);
}

void PKWX11TestSession::release(xcb_keycode_t keycode) const
{
    xcb_test_fake_input(_connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(_connection);
}

// The server handles one connection's requests in order, so a reply to this last one proves that
// the earlier ones are done. It says nothing about other connections.
void PKWX11TestSession::sync() const
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}
