// SPDX-License-Identifier: MIT
// The key watch on X11: a synchronous passive grab of plain Space on the root window.
//
// A synchronous grab freezes the whole keyboard until the grabbing client answers, so the grab
// lives on a connection and a thread of its own, which never waits long for the GUI thread: it
// hands each Space press to the decision on the starting thread and waits kAnswerBound for the
// answer. The press is then replayed to the focused window (passed on) or swallowed (taken).
// Without an answer in time the press is replayed, the watch is disabled and its owner hears of
// it once the starting thread runs again: a watch that holds up the session's input must not
// stay on.
//
// Only plain Space is grabbed, in the four lock combinations (none, Caps Lock, Num Lock, both):
// window managers hold Alt+Space or Super+Space, and Space with Shift, Control, Alt or Super is
// meant to reach the application untouched anyway. While the grab is active (Space held after a
// swallowed press) every other key event also comes here; those are replayed at once.
#include "platform/linux/X11KeyWatch.h"

#include "platform/linux/UniqueFd.h"
#include "platform/linux/Xcb.h"
#include "platform/linux/XcbXkb.h"

#include <QObject>
#include <QPointer>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// How long the keyboard may stay frozen waiting for the decision.
constexpr auto kAnswerBound = 200ms;
// A decision that has started by the bound is short (it reads a flag and the front
// application); its answer is waited for this much longer before the press is replayed anyway.
constexpr auto kRunningDecisionGrace = 800ms;
// While Space is down and its release may go to another client (the press was replayed, or the
// grab of a swallowed press may end early), the keyboard state is read this often to learn when
// it goes up.
constexpr int kReleasePollMilliseconds = 20;

constexpr xcb_keysym_t kKeysymSpace = 0x0020;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;

class EventFd {
public:
    EventFd() : _fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    int fd() const { return _fd.get(); }
    void signal() const
    {
        const std::uint64_t one = 1;
        (void)!write(_fd.get(), &one, sizeof one);
    }
    void drain() const
    {
        std::uint64_t count = 0;
        (void)!read(_fd.get(), &count, sizeof count);
    }

private:
    PKWUniqueFd _fd;
};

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

}  // namespace

PKWKeyPress PKWKeyPressFromX11State(bool isSpace, std::uint16_t state, std::uint16_t numLockMask,
                                    bool autoRepeat)
{
    PKWKeyPress press;
    press.isSpace = isSpace;
    press.autoRepeat = autoRepeat;
    press.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
    press.control = (state & XCB_MOD_MASK_CONTROL) != 0;
    // Mod1 is Alt and Mod5 AltGr; Mod2 to Mod4 (other than Num Lock) hold Super and Hyper. Caps
    // Lock (Lock) and Num Lock are no modifiers of a press.
    const std::uint16_t others = state & ~numLockMask;
    press.alt = (others & (XCB_MOD_MASK_1 | XCB_MOD_MASK_5)) != 0;
    press.super = (others & (XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4)) != 0;
    return press;
}

namespace {

// The state a watch shares between its thread, the starting thread and its owner.
class WatchCore {
public:
    WatchCore(PKWXcbDisplay display, KeyboardFacts facts, PKWKeyDecider decide,
              std::function<void()> disabledByTimeout)
        : _display(std::move(display)),
          _facts(facts),
          _decide(std::move(decide)),
          _disabledByTimeout(std::move(disabledByTimeout))
    {
    }

    xcb_connection_t *connection() const { return _display.connection.get(); }

    void start()
    {
        _thread = std::thread([this] { run(); });
    }

    // Stops the thread, removes the grab and closes the connection. Posted deliveries that
    // still run afterwards do nothing.
    void shutDown()
    {
        {
            const std::lock_guard lock(_mutex);
            if (_shutDown) {
                return;
            }
            _shutDown = true;
            _target = nullptr;
            if (_enabled) {
                ungrabLocked();
            }
            _answered.notify_all();
        }
        _wake.signal();
        if (_thread.joinable()) {
            _thread.join();
        }
        _display.connection.reset();
    }

    // Grabs plain Space in every lock combination; false (and nothing grabbed) when any grab
    // is refused, for instance because another client holds plain Space.
    bool grab()
    {
        const std::lock_guard lock(_mutex);
        return grabLocked();
    }

    void ungrab()
    {
        const std::lock_guard lock(_mutex);
        ungrabLocked();
    }

    void setEnabled(bool enable)
    {
        {
            const std::lock_guard lock(_mutex);
            if (_shutDown || enable == _enabled) {
                return;
            }
            _enabled = enable ? grabLocked() : (ungrabLocked(), false);
        }
        // The requests may have read events into xcb's queue: let the thread look.
        _wake.signal();
    }

    bool enabled()
    {
        const std::lock_guard lock(_mutex);
        return _enabled;
    }

    void setTarget(QObject *target)
    {
        const std::lock_guard lock(_mutex);
        _target = target;
    }

    // Runs on the starting thread for the request of that serial: asks the decision about the
    // press, or, when the thread has given up on it, tells of the timeout.
    void deliver(std::uint64_t serial)
    {
        std::unique_lock lock(_mutex);
        if (_shutDown || serial != _serial) {
            return;
        }
        if (_phase == Phase::Waiting) {
            _phase = Phase::Claimed;
            const PKWKeyPress press = _pending;
            lock.unlock();
            const PKWKeyDecision decision = _decide ? _decide(press) : PKWKeyDecision::pass;
            lock.lock();
            if (_shutDown || serial != _serial) {
                return;
            }
            if (_phase == Phase::Claimed) {
                _passOn = decision == PKWKeyDecision::pass;
                _phase = Phase::Answered;
                _answered.notify_all();
                return;
            }
        }
        if (_phase == Phase::TimedOut) {
            _phase = Phase::Idle;
            lock.unlock();
            if (_disabledByTimeout) {
                _disabledByTimeout();
            }
        }
    }

private:
    enum class Phase { Idle, Waiting, Claimed, Answered, TimedOut };

    std::array<std::uint16_t, 4> lockCombinations() const
    {
        const std::uint16_t numLock = _facts.numLockMask;
        return {0, XCB_MOD_MASK_LOCK, numLock,
                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    }

    bool grabLocked()
    {
        if (_facts.spaceKeycode == 0 || !connection()) {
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
            ungrabLocked();
        }
        return granted;
    }

    void ungrabLocked()
    {
        if (!connection()) {
            return;
        }
        // Waited for, so that once the watch reads as disabled no key is grabbed any more.
        for (const std::uint16_t modifiers : lockCombinations()) {
            const PKWXcbReply<xcb_generic_error_t> error(xcb_request_check(
                connection(), xcb_ungrab_key_checked(connection(), _facts.spaceKeycode,
                                                     _display.root, modifiers)));
        }
    }

    void run()
    {
        xcb_connection_t *const c = connection();
        const int xcbFd = xcb_get_file_descriptor(c);
        while (true) {
            while (PKWXcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
                handle(*event);
            }
            {
                const std::lock_guard lock(_mutex);
                if (_shutDown) {
                    return;
                }
            }
            if (xcb_connection_has_error(c)) {
                const std::lock_guard lock(_mutex);
                _enabled = false;
                return;
            }
            std::array<pollfd, 2> fds{{{xcbFd, POLLIN, 0}, {_wake.fd(), POLLIN, 0}}};
            const int timeout = _spaceReleaseUnseen ? kReleasePollMilliseconds : -1;
            const int ready = poll(fds.data(), fds.size(), timeout);
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                _wake.drain();
            }
            if (_spaceReleaseUnseen && !spaceIsDown()) {
                _spaceDown = false;
                _spaceReleaseUnseen = false;
            }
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
        if (askDecision(event)) {
            allow(XCB_ALLOW_REPLAY_KEYBOARD, press.time);
            // The grab ends with the replay: the release goes to the focused window.
            _spaceReleaseUnseen = true;
            return;
        }
        // Swallowed. Sync keeps the grab answering event by event, so a following auto-repeat
        // or another key can still be replayed to the focused window.
        allow(XCB_ALLOW_SYNC_KEYBOARD, press.time);
        // The grab may end before the release comes here: replaying another key ends it, and
        // so does turning the watch off while Space is held. The release then goes elsewhere,
        // and unseen it would make the next press count as an auto-repeat, passed on.
        _spaceReleaseUnseen = true;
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
        const std::lock_guard lock(_mutex);
        const bool wasEnabled = _enabled;
        if (wasEnabled) {
            ungrabLocked();
        }
        _facts = readKeyboardFacts(connection());
        _enabled = wasEnabled && grabLocked();
    }

    // Hands event to the starting thread and waits, bounded, for its answer: true to pass the
    // press on.
    bool askDecision(const PKWKeyPress &event)
    {
        std::unique_lock lock(_mutex);
        if (_shutDown || !_target) {
            return true;
        }
        const std::uint64_t serial = ++_serial;
        _pending = event;
        _phase = Phase::Waiting;
        QMetaObject::invokeMethod(
            _target.data(), [this, serial] { deliver(serial); }, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
        _answered.wait_until(lock, deadline,
                             [&] { return _shutDown || _phase == Phase::Answered; });
        if (_phase == Phase::Claimed) {
            _answered.wait_until(lock, deadline + kRunningDecisionGrace,
                                 [&] { return _shutDown || _phase == Phase::Answered; });
        }
        if (_phase == Phase::Answered) {
            _phase = Phase::Idle;
            return _passOn;
        }
        if (_shutDown) {
            return true;
        }
        // No answer in time: the press goes on, the watch is off until its owner turns it on
        // again, and the owner hears of it once its thread runs.
        _phase = Phase::TimedOut;
        if (_enabled) {
            ungrabLocked();
            _enabled = false;
        }
        return true;
    }

    PKWXcbDisplay _display;
    KeyboardFacts _facts;
    const PKWKeyDecider _decide;
    const std::function<void()> _disabledByTimeout;
    EventFd _wake;
    std::thread _thread;

    // Guarded by _mutex.
    std::mutex _mutex;
    std::condition_variable _answered;
    bool _shutDown = false;
    bool _enabled = false;
    QPointer<QObject> _target;
    std::uint64_t _serial = 0;
    Phase _phase = Phase::Idle;
    PKWKeyPress _pending;
    bool _passOn = true;

    // The thread's own.
    bool _spaceDown = false;
    bool _spaceReleaseUnseen = false;
};

// The watch's owner: deliveries reach the decision through a receiver on the starting thread.
class X11KeyWatch final : public PKWKeyWatch {
public:
    explicit X11KeyWatch(std::shared_ptr<WatchCore> core)
        : _core(std::move(core)), _receiver(std::make_unique<QObject>())
    {
        _core->setTarget(_receiver.get());
    }
    ~X11KeyWatch() override
    {
        _core->setTarget(nullptr);
        // Deliveries already posted to the receiver go with it.
        _receiver.reset();
        _core->shutDown();
    }
    X11KeyWatch(const X11KeyWatch &) = delete;
    X11KeyWatch &operator=(const X11KeyWatch &) = delete;

    void setEnabled(bool enabled) override { _core->setEnabled(enabled); }
    bool isEnabled() const override { return _core->enabled(); }

private:
    std::shared_ptr<WatchCore> _core;
    std::unique_ptr<QObject> _receiver;
};

class X11KeyWatchPort final : public PKWKeyWatchPort {
public:
    std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider decide,
                                               std::function<void()> disabledByTimeout) override
    {
        if (!decide) {
            return nullptr;
        }
        std::optional<PKWXcbDisplay> display = PKWXcbConnectToDisplay();
        if (!display || !enableDetectableAutoRepeat(display->connection.get())) {
            return nullptr;
        }
        const KeyboardFacts facts = readKeyboardFacts(display->connection.get());
        auto core = std::make_shared<WatchCore>(std::move(*display), facts, std::move(decide),
                                                std::move(disabledByTimeout));
        // A grab that cannot be made now is a watch that cannot be made.
        if (!core->grab()) {
            return nullptr;
        }
        core->ungrab();
        core->start();
        return std::make_unique<X11KeyWatch>(std::move(core));
    }
};

}  // namespace

PKWKeyWatchPort &PKWSystemKeyWatch()
{
    static X11KeyWatchPort watch;
    return watch;
}
