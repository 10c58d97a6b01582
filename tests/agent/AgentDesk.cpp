// SPDX-License-Identifier: MIT
#include "AgentDesk.h"

#include "platform/linux/X11Windows.h"
#include "platform/linux/Xcb.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr int kAppStartMilliseconds = 20000;

template <typename T>
using Reply = PKWXcbReply<T>;

// Process state from /proc: gone or a zombie counts as ended.
bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or a ')', so the search runs from the end: in
    // "42 (a) b) S 1" the last ')' is followed by a space and then the state, S.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

}  // namespace

PKWDesk::PKWDesk()
{
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected. _connection then stays null, which is what valid() reports; check it before
    // calling the other methods.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    _connection = c;
    _root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

PKWDesk::~PKWDesk()
{
    if (_connection) {
        xcb_disconnect(_connection);
    }
}

// Searches only the first symbol of each key, the one typed without modifiers: 0x0061 (a) is
// found, a symbol that needs Shift is not. Returns 0 when no key has it or the mapping cannot be
// read.
xcb_keycode_t PKWDesk::keycodeOf(std::uint32_t keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    // Both ends count: keycodes 8 to 255 make 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        _connection, xcb_get_keyboard_mapping(_connection, setup->min_keycode, count), nullptr));
    if (!mapping) {
        return 0;
    }
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count; ++i) {
        // The table is flat, with keysyms_per_keycode entries per key. With 7 per key and a lowest
        // keycode of 8, entry 57 * 7 belongs to keycode 65.
        if (symbols[i * mapping->keysyms_per_keycode] == keysym) {
            return static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
    }
    return 0;
}

void PKWDesk::press(std::uint32_t keysym) const
{
    xcb_test_fake_input(_connection, XCB_KEY_PRESS, keycodeOf(keysym), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    sync();
}

void PKWDesk::release(std::uint32_t keysym) const
{
    xcb_test_fake_input(_connection, XCB_KEY_RELEASE, keycodeOf(keysym), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    sync();
}

void PKWDesk::tap(std::uint32_t keysym) const
{
    press(keysym);
    release(keysym);
}

void PKWDesk::chord(std::uint32_t modifier, std::uint32_t key) const
{
    // The modifier goes down first and up last, so both events of the key carry it in their state.
    press(modifier);
    tap(key);
    release(modifier);
}

void PKWDesk::sync() const
{
    // The server handles one client's requests in order, so the answer to this cheap query shows
    // that everything sent before it is done. The reply itself is not used.
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

xcb_atom_t PKWDesk::atom(const char *name) const
{
    return PKWXcbInternAtom(_connection, name);
}

std::vector<std::uint32_t> PKWDesk::rootProperty(const char *name) const
{
    return PKWXcbCardinalProperty(_connection, _root, atom(name));
}

std::vector<std::uint32_t> PKWDesk::windowProperty(xcb_window_t window, const char *name) const
{
    return PKWXcbCardinalProperty(_connection, window, atom(name));
}

std::vector<PKWDeskWindow> PKWDesk::windowsOf(qint64 pid) const
{
    PKWX11Windows windows;
    std::vector<PKWDeskWindow> found;
    // Walks from the top of the stack down, so the first entry of the result is the process's
    // topmost window.
    for (const xcb_window_t window : windows.stackingTopDown()) {
        const PKWX11WindowInfo info = windows.info(window);
        if (info.pid == pid) {
            found.push_back({window, info.title});
        }
    }
    return found;
}

std::optional<xcb_window_t> PKWDesk::activeWindow() const
{
    const std::vector<std::uint32_t> active =
        PKWXcbCardinalProperty(_connection, _root, atom("_NET_ACTIVE_WINDOW"));
    if (active.empty() || active.front() == XCB_NONE) {
        return std::nullopt;
    }
    return active.front();
}

bool PKWDesk::windowExists(xcb_window_t window) const
{
    // An unknown window makes the server answer with an error, which arrives here as a null reply.
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        _connection, xcb_get_window_attributes(_connection, window), nullptr));
    return attributes != nullptr;
}

void PKWDesk::activate(xcb_window_t window) const
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager: honoured without focus-stealing rules
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The request goes to the root window with the substructure masks, which is where a window
    // manager listens for it. The sync below covers only the server; wait on activeWindow() to see
    // the window come to the front.
    xcb_send_event(_connection, 0, _root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    sync();
}

bool PKWDesk::spaceIsGrabbed() const
{
    const xcb_keycode_t space = keycodeOf(kDeskKeysymSpace);
    // The server refuses a key grab that another client already holds for the same key and
    // modifiers, so trying to take it is the test. Modifiers of 0 mean Space alone.
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        _connection, xcb_grab_key_checked(_connection, 0, _root, 0, space, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC)));
    if (error) {
        return true;
    }
    // The trial succeeded, so this connection now holds Space. It must be given back, and the
    // server must have done so before returning, or the agent could not take the key.
    xcb_ungrab_key(_connection, space, _root, 0);
    sync();
    return false;
}

void PKWDesk::setSupportedHints(const std::vector<xcb_atom_t> &atoms) const
{
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _root, atom("_NET_SUPPORTED"),
                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
    sync();
}

void PKWDesk::deleteRootProperty(const char *name) const
{
    xcb_delete_property(_connection, _root, atom(name));
    sync();
}

PKWKeyRecorder::PKWKeyRecorder(xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    _connection = c;
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    // An event mask belongs to the client that sets it, so the owner's own choice of events on
    // this window is untouched.
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    // Waits for the mask to be in force, so that a key pressed through another connection after
    // construction is not missed.
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

PKWKeyRecorder::~PKWKeyRecorder()
{
    if (_connection) {
        xcb_disconnect(_connection);
    }
}

void PKWKeyRecorder::collect()
{
    if (!_connection) {
        return;
    }
    while (xcb_generic_event_t *event = xcb_poll_for_event(_connection)) {
        // The top bit marks events sent by another client with SendEvent; without it 0x82 reads as
        // 2, a key press.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            // Press and release events share one layout, so one cast serves both.
            const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
            keys.push_back({type == XCB_KEY_PRESS, key->detail, key->state});
        }
        // xcb hands over each event as allocated memory that the caller frees.
        std::free(event);
    }
}

int PKWKeyRecorder::presses(xcb_keycode_t keycode, std::uint16_t stateBits)
{
    collect();
    int count = 0;
    for (const Key &key : keys) {
        // Adds 1 for each match. With stateBits 4, a state of 5 counts and a state of 1 does not;
        // stateBits 0 accepts any state.
        count += key.press && (keycode == 0 || key.keycode == keycode) &&
                 (key.state & stateBits) == stateBits;
    }
    return count;
}

PKWAgentProcess::PKWAgentProcess(PKWPrivateSession &session, const QString &logPath,
                                 const QStringList &extraEnvironment, const QString &program)
    : _session(session), _logPath(logPath)
{
    // The shell appends to the log, so a file left by an earlier run could satisfy
    // waitForLogLine() at once.
    QFile::remove(logPath);
    const QString binary = program.isEmpty() ? qEnvironmentVariable("PEEKWELL_BINARY") : program;
    // The shell gives way to the agent (same process), its standard error into the log.
    _pid = session.launch(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --agent 2>>\"$1\""), binary, logPath},
        extraEnvironment);
}

PKWAgentProcess::~PKWAgentProcess()
{
    if (_pid != 0) {
        _session.end(_pid);
    }
}

bool PKWAgentProcess::running() const
{
    return processRunning(_pid);
}

QString PKWAgentProcess::log() const
{
    QFile file(_logPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool PKWAgentProcess::waitForLogLine(const QString &line, int timeoutMilliseconds) const
{
    // Reads the whole log again at each look and compares entire lines, so a line that merely
    // contains the text does not match.
    return PKWPrivateSession::waitUntil([&] { return log().split(u'\n').contains(line); },
                                        timeoutMilliseconds);
}

bool PKWAgentProcess::kill(int signalNumber)
{
    // A pid of 0 would signal the caller's own process group and a negative one other groups, so
    // neither reaches ::kill.
    if (_pid <= 0 || ::kill(static_cast<pid_t>(_pid), signalNumber) != 0) {
        return false;
    }
    return PKWPrivateSession::waitUntil([&] { return !running(); }, 10000);
}

long PKWAgentProcess::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(_pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // From "VmRSS:   12345 kB" this drops the six-character label and the padding, then
            // takes the first word, 12345.
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

PKWStandInFinder::PKWStandInFinder(PKWPrivateSession &session, const QString &program,
                                   const QString &folder)
    : _session(session)
{
    _pid = session.launch(program, {folder});
    if (_pid == 0) {
        return;
    }
    PKWDesk desk;
    (void)PKWPrivateSession::waitUntil(
        [&] {
            const std::vector<PKWDeskWindow> windows = desk.windowsOf(_pid);
            // Overwritten at every look, so it is still XCB_NONE if the time runs out.
            _window = windows.empty() ? XCB_NONE : windows.front().window;
            return _window != XCB_NONE;
        },
        kAppStartMilliseconds);
}

PKWStandInFinder::~PKWStandInFinder()
{
    if (_pid != 0) {
        _session.end(_pid);
    }
}

bool PKWStandInFinder::select(const QStringList &names) const
{
    QDBusInterface standIn(QStringLiteral("org.peekwell.FinderStandIn"), QStringLiteral("/StandIn"),
                           QStringLiteral("org.peekwell.FinderStandIn"));
    const QDBusMessage reply = standIn.call(QStringLiteral("Select"), names);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().front().toBool();
}

bool PKWSetAccessibilityEnabled(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set expects its value wrapped as a D-Bus variant; a bare bool would give the call
    // the wrong signature.
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(enabled));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 3000).type() ==
           QDBusMessage::ReplyMessage;
}

bool PKWOpenboxWithoutKeyBindings(PKWPrivateSession &session)
{
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/openbox");
    QDir().mkpath(folder);
    QFile rc(folder + QStringLiteral("/rc.xml"));
    if (!rc.open(QIODevice::WriteOnly)) {
        return false;
    }
    rc.write(
        "<?xml version=\"1.0\"?>\n"
        "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
        "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
        "  <keyboard></keyboard>\n"
        "</openbox_config>\n");
    // Closing writes out the buffered text, so openbox reads a complete file when it is told to
    // reconfigure.
    rc.close();
    return session.run(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")});
}

std::optional<std::chrono::microseconds> PKWTimeUntil(const std::function<bool()> &condition,
                                                      std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) {
            return std::nullopt;
        }
        // Runs pending Qt events for about 1 ms, since the condition may depend on them, then
        // sleeps 0.5 ms. The measured time can therefore be late by about one such round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
    return std::chrono::microseconds(clock.nsecsElapsed() / 1000);
}
