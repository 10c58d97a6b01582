// SPDX-License-Identifier: MIT
// The key grab helper: a small program of its own that holds the key watch's synchronous passive
// grab of plain Space on the root window (platform/linux/X11KeyWatch.cpp starts it).
//
// A synchronous grab freezes the whole keyboard until the grabbing client answers. Held in the
// agent's own process, a stopped agent (SIGSTOP, a debugger, a thrashing machine) would freeze
// the keyboard for as long as it stays stopped. Here the grab answers on its own: each Space
// press goes to the watch over the socket on standard input, and the helper waits
// kPKWKeyGrabAnswerBound for the decision (longer, by kPKWKeyGrabRunningDecisionGrace, for a
// decision the watch has begun). The press is then replayed to the focused window (passed on)
// or swallowed (taken). Without an answer in time the press is replayed, the grab is let go
// and the watch hears of it when it runs again: a watch that holds up the session's input must
// not stay on. Nothing the watch does or fails to do makes the helper wait past the bound:
// its messages are sent without blocking, and queued while the watch reads none.
//
// Only plain Space is grabbed, in the four lock combinations (none, Caps Lock, Num Lock, both):
// window managers hold Alt+Space or Super+Space, and Space with Shift, Control, Alt or Super is
// meant to reach the application untouched anyway. While the grab is active (Space held after a
// swallowed press) every other key event also comes here; those are replayed at once.
//
// The helper ends when the watch closes the socket, and with the agent (its parent-death signal
// is set before it runs); it lets go of the keyboard first.
#include "platform/linux/KeyGrabProtocol.h"
#include "platform/linux/UniqueFd.h"
#include "platform/linux/X11KeyWatch.h"
#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbXkb.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <deque>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// The socket to the watch.
constexpr int kWatchFd = STDIN_FILENO;

// While Space is down and its release may go to another client (the press was replayed, or the
// grab of a swallowed press may end early), the keyboard state is read this often to learn when
// it goes up.
constexpr int kReleasePollMilliseconds = 20;

constexpr xcb_keysym_t kKeysymSpace = 0x0020;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;

// The keyboard layout facts the grab needs.
struct KeyboardFacts {
    xcb_keycode_t spaceKeycode = 0;
    std::uint16_t numLockMask = 0;
};

// The keycode whose first symbol is keysym; 0 when none is.
xcb_keycode_t keycodeForKeysym(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const PKWXcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return 0;
    }
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count; ++i) {
        if (symbols[static_cast<std::ptrdiff_t>(i) * mapping->keysyms_per_keycode] == keysym) {
            return static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
    }
    return 0;
}

// The modifier bit that holds keycode (Num Lock's, usually Mod2); 0 when none does.
std::uint16_t modifierMaskForKeycode(xcb_connection_t *connection, xcb_keycode_t keycode)
{
    if (keycode == 0) {
        return 0;
    }
    const PKWXcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping) {
        return 0;
    }
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (keycodes[modifier * perModifier + i] == keycode) {
                return static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

KeyboardFacts readKeyboardFacts(xcb_connection_t *connection)
{
    KeyboardFacts facts;
    facts.spaceKeycode = keycodeForKeysym(connection, kKeysymSpace);
    facts.numLockMask =
        modifierMaskForKeycode(connection, keycodeForKeysym(connection, kKeysymNumLock));
    return facts;
}

// Turns on detectable auto-repeat for this connection: a held key then sends presses and one
// release at the end, instead of a release before every repeated press.
bool enableDetectableAutoRepeat(xcb_connection_t *connection)
{
    const PKWXcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (!use || !use->supported) {
        return false;
    }
    const PKWXcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    return flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
}

// The grab and its conversation with the watch.
class KeyGrab {
public:
    KeyGrab(PKWXcbDisplay display, KeyboardFacts facts)
        : _display(std::move(display)),
          _facts(facts),
          _deadlineTimer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
    {
    }

    // Whether the deadline timer could be made; without it the bound cannot be kept.
    bool valid() const { return _deadlineTimer.valid(); }

    xcb_connection_t *connection() const { return _display.connection.get(); }

    // Grabs plain Space in every lock combination; false (and nothing grabbed) when any grab
    // is refused, for instance because another client holds plain Space.
    bool grab()
    {
        if (_facts.spaceKeycode == 0) {
            return false;
        }
        std::array<xcb_void_cookie_t, 4> cookies{};
        const auto combinations = lockCombinations();
        for (std::size_t i = 0; i < combinations.size(); ++i) {
            cookies[i] = xcb_grab_key_checked(connection(), /*owner_events=*/0, _display.root,
                                              combinations[i], _facts.spaceKeycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
        }
        bool granted = true;
        for (const xcb_void_cookie_t cookie : cookies) {
            const PKWXcbReply<xcb_generic_error_t> error(xcb_request_check(connection(), cookie));
            granted = granted && !error;
        }
        if (!granted) {
            ungrab();
        }
        return granted;
    }

    void ungrab()
    {
        // Waited for, so that once the watch reads as disabled no key is grabbed any more.
        for (const std::uint16_t modifiers : lockCombinations()) {
            const PKWXcbReply<xcb_generic_error_t> error(xcb_request_check(
                connection(), xcb_ungrab_key_checked(connection(), _facts.spaceKeycode,
                                                     _display.root, modifiers)));
        }
    }

    // Serves the watch until it closes the socket or the display goes; the keyboard is let go
    // either way.
    void run()
    {
        xcb_connection_t *const c = connection();
        const int xcbFd = xcb_get_file_descriptor(c);
        while (!_watchGone) {
            // A press waiting for its decision keeps the keyboard frozen: no key event can
            // come meanwhile, and the others wait in xcb's queue until it is decided.
            while (!_pending) {
                const PKWXcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)};
                if (!event) {
                    break;
                }
                handle(*event);
            }
            if (xcb_connection_has_error(c)) {
                return;
            }
            // The deadline is a timer's: poll's own time-out may end up to a thousandth of
            // its length late, a millisecond of a held keyboard.
            const int timeout = !_pending && _spaceReleaseUnseen ? kReleasePollMilliseconds : -1;
            const short watchEvents = _outgoing.empty() ? POLLIN : POLLIN | POLLOUT;
            std::array<pollfd, 3> fds{{{kWatchFd, watchEvents, 0},
                                       {_pending ? -1 : xcbFd, POLLIN, 0},
                                       {_pending ? _deadlineTimer.get() : -1, POLLIN, 0}}};
            const int ready = poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents & POLLOUT) {
                flushOutgoing();
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                readWatch();
            }
            if (_pending && Clock::now() >= _pending->deadline) {
                giveUpOnPending();
            }
            if (_spaceReleaseUnseen && !_pending && !spaceIsDown()) {
                _spaceDown = false;
                _spaceReleaseUnseen = false;
            }
        }
        if (_pending) {
            allow(XCB_ALLOW_REPLAY_KEYBOARD, _pending->time);
            _pending.reset();
        }
        if (_enabled) {
            ungrab();
        }
    }

    void send(const PKWKeyGrabMessage &message)
    {
        _outgoing.push_back(message);
        flushOutgoing();
    }

private:
    // A Space press holding the keyboard until its decision.
    struct Pending {
        std::uint64_t serial = 0;
        xcb_timestamp_t time = 0;
        Clock::time_point deadline;
        bool claimed = false;
    };

    std::array<std::uint16_t, 4> lockCombinations() const
    {
        const std::uint16_t numLock = _facts.numLockMask;
        return {0, XCB_MOD_MASK_LOCK, numLock,
                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    }

    // Sends what is queued, as far as the socket takes it now.
    void flushOutgoing()
    {
        while (!_outgoing.empty()) {
            const ssize_t sent = ::send(kWatchFd, &_outgoing.front(), sizeof(PKWKeyGrabMessage),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    _watchGone = true;
                    _outgoing.clear();
                }
                return;
            }
            _outgoing.pop_front();
        }
    }

    void readWatch()
    {
        while (!_watchGone) {
            PKWKeyGrabMessage message;
            const ssize_t got =
                ::recv(kWatchFd, &message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (got <= 0) {
                _watchGone = true;  // closed: the watch is gone
                return;
            }
            if (got == sizeof message) {
                handleWatch(message);
            }
        }
    }

    void handleWatch(const PKWKeyGrabMessage &message)
    {
        switch (message.kind) {
            case PKWKeyGrabMessageKind::setEnabled:
                if (message.flag != _enabled) {
                    _enabled = message.flag ? grab() : (ungrab(), false);
                }
                send({PKWKeyGrabMessageKind::enabled, _enabled, 0, {}});
                break;
            case PKWKeyGrabMessageKind::claimed:
                if (_pending && !_pending->claimed && message.serial == _pending->serial) {
                    _pending->claimed = true;
                    _pending->deadline += kPKWKeyGrabRunningDecisionGrace;
                    armDeadlineTimer();
                }
                break;
            case PKWKeyGrabMessageKind::decision:
                if (_pending && message.serial == _pending->serial) {
                    decide(/*passOn=*/!message.flag);
                }
                break;
            default: break;
        }
    }

    bool spaceIsDown() const
    {
        const PKWXcbReply<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(connection(), xcb_query_keymap(connection()), nullptr));
        if (!keymap) {
            return false;
        }
        const xcb_keycode_t key = _facts.spaceKeycode;
        return keymap->keys[key / 8] & (1u << (key % 8));
    }

    void handle(const xcb_generic_event_t &event)
    {
        switch (event.response_type & 0x7f) {
            case XCB_KEY_PRESS:
                handlePress(reinterpret_cast<const xcb_key_press_event_t &>(event));
                break;
            case XCB_KEY_RELEASE:
                handleRelease(reinterpret_cast<const xcb_key_release_event_t &>(event));
                break;
            case XCB_MAPPING_NOTIFY: handleMappingChange(); break;
            default: break;
        }
    }

    void allow(std::uint8_t mode, xcb_timestamp_t time)
    {
        xcb_allow_events(connection(), mode, time);
        xcb_flush(connection());
    }

    void handlePress(const xcb_key_press_event_t &press)
    {
        if (press.detail != _facts.spaceKeycode) {
            allow(XCB_ALLOW_REPLAY_KEYBOARD, press.time);
            return;
        }
        // A press with no release since the last one is the keyboard's auto-repeat.
        const PKWKeyPress event =
            PKWKeyPressFromX11State(/*isSpace=*/true, press.state, _facts.numLockMask, _spaceDown);
        _spaceDown = true;
        _spaceReleaseUnseen = false;
        const std::uint64_t serial = ++_serial;
        _pending = Pending{serial, press.time, Clock::now() + kPKWKeyGrabAnswerBound, false};
        armDeadlineTimer();
        send({PKWKeyGrabMessageKind::press, false, serial, event});
    }

    // Sets the timer to fire at the pending press's deadline.
    void armDeadlineTimer()
    {
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
            _pending->deadline.time_since_epoch());
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
        ::timerfd_settime(_deadlineTimer.get(), TFD_TIMER_ABSTIME, &when, nullptr);
    }

    // Answers the pending press as decided.
    void decide(bool passOn)
    {
        const xcb_timestamp_t time = _pending->time;
        _pending.reset();
        if (passOn) {
            allow(XCB_ALLOW_REPLAY_KEYBOARD, time);
            // The grab ends with the replay: the release goes to the focused window.
            _spaceReleaseUnseen = true;
            return;
        }
        // Swallowed. Sync keeps the grab answering event by event, so a following auto-repeat
        // or another key can still be replayed to the focused window.
        allow(XCB_ALLOW_SYNC_KEYBOARD, time);
        // The grab may end before the release comes here: replaying another key ends it, and
        // so does turning the watch off while Space is held. The release then goes elsewhere,
        // and unseen it would make the next press count as an auto-repeat, passed on.
        _spaceReleaseUnseen = true;
    }

    // No answer in time: the press goes on, the grab is off until the watch turns it on again,
    // and the watch hears of it once it reads its socket. Told first, so that a watch that
    // reads as enabled after the press has reached a window has the notice to read; the
    // replay is sent before the ungrab, whose round trips would hold the keyboard longer.
    void giveUpOnPending()
    {
        send({PKWKeyGrabMessageKind::timedOut, false, _pending->serial, {}});
        decide(/*passOn=*/true);
        if (_enabled) {
            ungrab();
            _enabled = false;
        }
    }

    void handleRelease(const xcb_key_release_event_t &release)
    {
        if (release.detail != _facts.spaceKeycode) {
            // A key pressed before the grab began: its release belongs to the focused window.
            allow(XCB_ALLOW_REPLAY_KEYBOARD, release.time);
            return;
        }
        // The release of a swallowed press: swallowed too; the grab ends with it.
        _spaceDown = false;
        _spaceReleaseUnseen = false;
        allow(XCB_ALLOW_ASYNC_KEYBOARD, release.time);
    }

    void handleMappingChange()
    {
        const bool wasEnabled = _enabled;
        if (wasEnabled) {
            ungrab();
        }
        _facts = readKeyboardFacts(connection());
        _enabled = wasEnabled && grab();
        if (wasEnabled && !_enabled) {
            send({PKWKeyGrabMessageKind::grabLost, false, 0, {}});
        }
    }

    PKWXcbDisplay _display;
    KeyboardFacts _facts;
    bool _enabled = false;
    bool _watchGone = false;
    std::uint64_t _serial = 0;
    std::optional<Pending> _pending;
    std::deque<PKWKeyGrabMessage> _outgoing;
    // Readable once the pending press's deadline has passed (CLOCK_MONOTONIC, the steady clock).
    PKWUniqueFd _deadlineTimer;
    bool _spaceDown = false;
    bool _spaceReleaseUnseen = false;
};

// Tells the watch whether the helper could start; answers 0 when it serves, 1 when not.
int refuse()
{
    const PKWKeyGrabMessage message{PKWKeyGrabMessageKind::ready, false, 0, {}};
    (void)!::send(kWatchFd, &message, sizeof message, MSG_NOSIGNAL);
    return 1;
}

}  // namespace

int main()
{
    // The terminal's stop keys must never stop the grab (the helper has a process group of its
    // own already; this also covers being started by hand).
    std::signal(SIGTSTP, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(kWatchFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_SEQPACKET) {
        static const char usage[] = "keygrab: run by the Peekwell agent, not by hand\n";
        (void)!::write(STDERR_FILENO, usage, sizeof usage - 1);
        return 2;
    }
    std::optional<PKWXcbDisplay> display = PKWXcbConnectToDisplay();
    if (!display || !enableDetectableAutoRepeat(display->connection.get())) {
        return refuse();
    }
    const KeyboardFacts facts = readKeyboardFacts(display->connection.get());
    KeyGrab grab(std::move(*display), facts);
    // A grab that cannot be made now is a watch that cannot be made.
    if (!grab.valid() || !grab.grab()) {
        return refuse();
    }
    grab.ungrab();
    grab.send({PKWKeyGrabMessageKind::ready, true, 0, {}});
    grab.run();
    return 0;
}
