// SPDX-License-Identifier: MIT
// The key watch on Wayland: a synchronous keystroke listener for plain Space, registered with the
// accessibility registry while the watch is enabled (platform/linux/AtspiKeyWatch.h).
//
// The registry calls the listener's NotifyEvent for each Space press and release that an
// application's bridge reports, and the application waits for the answer before it acts on the
// key. The call comes in on Qt D-Bus's own thread and is never answered there at once: the
// press is queued for its decision, which runs on the thread that started the watch, from its
// event loop; the reply is sent once it is known. A timer thread of its own passes the press on
// when no decision has come within kPKWAtspiKeyAnswerBound and disables the watch, so a busy
// owner holds an application's Space for that long at most; the owner hears of it once its
// thread runs again (platform/KeyWatch.h). A release is answered at once, as its press was.
//
// A stopped process (SIGSTOP, a debugger) answers nothing: while its listener is registered,
// each Space of a forwarding application then waits for the registry to give up on it (about
// a second; bench/atspi_key_listener.sh measures it). The listener is registered only while the
// watch is enabled, that is while a file manager is in front.
#include "platform/linux/AtspiKeyWatch.h"

#include "platform/linux/AtspiBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kSpaceKeysym = 0x20;
// The registry's modifier bits, X11's masks.
constexpr std::uint32_t kShiftMask = 1u << 0;
constexpr std::uint32_t kLockMask = 1u << 1;
constexpr std::uint32_t kControlMask = 1u << 2;
constexpr std::uint32_t kMod1Mask = 1u << 3;
constexpr std::uint32_t kMod2Mask = 1u << 4;  // Num Lock
constexpr std::uint32_t kMod3Mask = 1u << 5;
constexpr std::uint32_t kMod4Mask = 1u << 6;
constexpr std::uint32_t kMod5Mask = 1u << 7;
// The event types of a key event.
constexpr std::uint32_t kKeyPressed = 0;
constexpr std::uint32_t kKeyReleased = 1;
constexpr std::uint32_t kPressAndRelease = (1u << kKeyPressed) | (1u << kKeyReleased);
// Plain Space in the four lock combinations, as the X11 watch grabs it: window managers and
// applications mean Space with Shift, Control, Alt or Super for themselves.
constexpr std::uint32_t kLockCombinations[] = {0, kLockMask, kMod2Mask, kLockMask | kMod2Mask};

const QString kControllerPath = QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller");
const QString kControllerInterface = QStringLiteral("org.a11y.atspi.DeviceEventController");
const QString kListenerInterface = QStringLiteral("org.a11y.atspi.DeviceEventListener");
// Qt's bridge hands its keys to the registry only while some client listens to one of its
// events; this one is rare (a window made active).
const QString kWakingEvent = QStringLiteral("window:activate");

// One key of a listener's key set: (keycode, keysym, keystring, unused).
struct KeyDefinition {
    std::int32_t keycode = 0;
    std::int32_t keysym = 0;
    QString keystring;
    std::int32_t unused = 0;
};
// How the registry is to call the listener: synchronously, letting it consume, not globally.
struct ListenerMode {
    bool synchronous = true;
    bool preemptive = true;
    bool global = false;
};

}  // namespace

Q_DECLARE_METATYPE(KeyDefinition)
Q_DECLARE_METATYPE(ListenerMode)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const KeyDefinition &key)
{
    argument.beginStructure();
    argument << key.keycode << key.keysym << key.keystring << key.unused;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, KeyDefinition &key)
{
    argument.beginStructure();
    argument >> key.keycode >> key.keysym >> key.keystring >> key.unused;
    argument.endStructure();
    return argument;
}
QDBusArgument &operator<<(QDBusArgument &argument, const ListenerMode &mode)
{
    argument.beginStructure();
    argument << mode.synchronous << mode.preemptive << mode.global;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, ListenerMode &mode)
{
    argument.beginStructure();
    argument >> mode.synchronous >> mode.preemptive >> mode.global;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<KeyDefinition>();
        qDBusRegisterMetaType<QList<KeyDefinition>>();
        qDBusRegisterMetaType<ListenerMode>();
        return true;
    }();
    (void)registered;
}

// A key event as the registry hands it to a listener: (type, id, hardware code, modifiers,
// timestamp, string, is text).
struct KeyEvent {
    std::uint32_t type = 0;
    std::int32_t keysym = 0;
    std::uint32_t modifiers = 0;
};

std::optional<KeyEvent> keyEventFrom(const QDBusMessage &call)
{
    if (call.arguments().size() != 1 || call.signature() != QStringLiteral("(uiuuisb)")) {
        return std::nullopt;
    }
    const auto argument = call.arguments().front().value<QDBusArgument>();
    KeyEvent event;
    std::uint32_t hardwareCode = 0;
    std::int32_t timestamp = 0;
    QString text;
    bool isText = false;
    argument.beginStructure();
    argument >> event.type >> event.keysym >> hardwareCode >> event.modifiers >> timestamp >>
        text >> isText;
    argument.endStructure();
    return event;
}

// What the listener's object, Qt D-Bus's thread, the timer thread and the starting thread share.
class ListenerCore {
public:
    ListenerCore(QDBusConnection connection, PKWKeyDecider decide,
                 std::function<void()> disabledByTimeout, QObject *context)
        : _connection(std::move(connection)),
          _decide(std::move(decide)),
          _disabledByTimeout(std::move(disabledByTimeout)),
          _context(context)
    {
        _timer = std::thread([this] { runTimer(); });
    }
    ~ListenerCore() { stop(); }
    ListenerCore(const ListenerCore &) = delete;
    ListenerCore &operator=(const ListenerCore &) = delete;

    // Ends the timer thread and passes on what waits; nothing is posted afterwards.
    void stop()
    {
        {
            const std::lock_guard lock(_mutex);
            if (_stopping) {
                return;
            }
            _stopping = true;
            _enabled = false;
            _context = nullptr;
            passPendingLocked();
        }
        _wake.notify_all();
        if (_timer.joinable()) {
            _timer.join();
        }
    }

    // From Qt D-Bus's thread: one NotifyEvent call.
    void accept(const QDBusMessage &call)
    {
        const std::optional<KeyEvent> event = keyEventFrom(call);
        std::unique_lock lock(_mutex);
        if (!event || event->keysym != kSpaceKeysym) {
            replyLocked(call, false);
            return;
        }
        if (event->type == kKeyReleased) {
            // Its press reached no window, so neither does the release. A bridge that does not
            // wait for an answer (Qt's) may report the release while its press is undecided:
            // that one goes on.
            _hold.release();
            replyLocked(call, _pending.empty() && std::exchange(_pressTaken, false));
            return;
        }
        if (event->type != kKeyPressed || !_enabled) {
            replyLocked(call, false);
            return;
        }
        const bool autoRepeat = _hold.pressIsRepeat(Clock::now());
        _pending.push_back(
            {++_serial, call,
             PKWKeyPressFromAtspiModifiers(/*isSpace=*/true, event->modifiers, autoRepeat),
             Clock::now() + kPKWAtspiKeyAnswerBound});
        postLocked([this] { decidePending(); });
        lock.unlock();
        _wake.notify_all();
    }

    void setEnabled(bool enabled)
    {
        const std::lock_guard lock(_mutex);
        _enabled = enabled;
        if (!enabled) {
            passPendingLocked();
        }
    }
    bool enabled() const
    {
        const std::lock_guard lock(_mutex);
        return _enabled;
    }

private:
    struct Pending {
        std::uint64_t serial = 0;
        QDBusMessage call;
        PKWKeyPress press;
        Clock::time_point deadline;
    };

    void replyLocked(const QDBusMessage &call, bool consumed)
    {
        (void)_connection.send(call.createReply(QVariantList{consumed}));
    }

    void passPendingLocked()
    {
        for (const Pending &pending : _pending) {
            replyLocked(pending.call, false);
        }
        _pending.clear();
        _pressTaken = false;
    }

    template <typename Call>
    void postLocked(Call call)
    {
        if (_context) {
            QMetaObject::invokeMethod(_context, std::move(call), Qt::QueuedConnection);
        }
    }

    // On the starting thread: decides the presses that wait, in order. The owner may end the
    // watch in its decision; the core outlives this call (the watch joins its timer first).
    void decidePending()
    {
        for (;;) {
            std::unique_lock lock(_mutex);
            if (_pending.empty() || !_context || _deciding) {
                return;
            }
            const std::uint64_t serial = _pending.front().serial;
            const PKWKeyPress press = _pending.front().press;
            _deciding = true;
            lock.unlock();
            const QPointer<QObject> context = _context;
            const PKWKeyDecision decision = _decide(press);
            if (!context) {
                return;  // the watch ended in the decision
            }
            lock.lock();
            _deciding = false;
            // A press passed on by the timer meanwhile is not answered again.
            if (!_pending.empty() && _pending.front().serial == serial) {
                const bool take = decision == PKWKeyDecision::take;
                replyLocked(_pending.front().call, take);
                _pressTaken = take;
                _pending.pop_front();
            }
        }
    }

    // The timer thread: passes on each press whose time is up and disables the watch.
    void runTimer()
    {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            if (_pending.empty()) {
                _wake.wait(lock);
                continue;
            }
            const Clock::time_point deadline = _pending.front().deadline;
            if (Clock::now() < deadline) {
                _wake.wait_until(lock, deadline);
                continue;
            }
            const bool wasEnabled = std::exchange(_enabled, false);
            passPendingLocked();
            if (wasEnabled) {
                // Unregistered from the starting thread, once it runs: the registry is not
                // waited for here.
                postLocked([this] {
                    if (_disabledByTimeout) {
                        _disabledByTimeout();
                    }
                });
            }
        }
    }

    QDBusConnection _connection;
    const PKWKeyDecider _decide;
    const std::function<void()> _disabledByTimeout;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    QObject *_context;
    std::deque<Pending> _pending;
    std::uint64_t _serial = 0;
    bool _enabled = false;
    bool _stopping = false;
    bool _deciding = false;
    PKWAtspiSpaceHold _hold;
    bool _pressTaken = false;
    std::thread _timer;
};

// The listener's object on the accessibility bus.
class ListenerObject final : public QDBusVirtualObject {
public:
    explicit ListenerObject(ListenerCore &core) : _core(core) {}

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.interface() != kListenerInterface || message.member() != u"NotifyEvent") {
            return false;
        }
        _core.accept(message);
        return true;
    }
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.a11y.atspi.DeviceEventListener\">"
            "<method name=\"NotifyEvent\"><arg direction=\"in\" type=\"(uiuuisb)\"/>"
            "<arg direction=\"out\" type=\"b\"/></method></interface>");
    }

private:
    ListenerCore &_core;
};

QVariant spaceKeySet()
{
    return QVariant::fromValue(QList<KeyDefinition>{{0, kSpaceKeysym, QString(), 0}});
}

class AtspiKeyWatch final : public PKWKeyWatch {
public:
    AtspiKeyWatch(std::unique_ptr<PKWAtspiBus> bus, QString path, PKWKeyDecider decide,
                  std::function<void()> disabledByTimeout)
        : _bus(std::move(bus)),
          _path(std::move(path)),
          _core(std::make_unique<ListenerCore>(_bus->connection(), std::move(decide),
                                               std::move(disabledByTimeout), &_context)),
          _object(std::make_unique<ListenerObject>(*_core))
    {
        _connected = _bus->connection().registerVirtualObject(_path, _object.get());
    }
    ~AtspiKeyWatch() override
    {
        // The presses waiting go on first: the registry, waiting for their answers, would
        // answer nothing else meanwhile.
        _core->setEnabled(false);
        unregisterListener();
        _core->stop();
        _bus->connection().unregisterObject(_path);
    }
    AtspiKeyWatch(const AtspiKeyWatch &) = delete;
    AtspiKeyWatch &operator=(const AtspiKeyWatch &) = delete;

    bool valid() const { return _connected; }

    void setEnabled(bool enabled) override
    {
        if (!enabled) {
            _core->setEnabled(false);
            unregisterListener();
            return;
        }
        if (_core->enabled()) {
            return;
        }
        // After a timeout the listener may still be registered; it is made again so the
        // registry's list holds it once.
        unregisterListener();
        if (registerListener()) {
            _core->setEnabled(true);
        } else {
            unregisterListener();
        }
    }
    bool isEnabled() const override { return _core->enabled(); }

private:
    bool registerListener()
    {
        _registered = true;
        QDBusMessage wake = PKWAtspiBus::registryCall(QStringLiteral("RegisterEvent"));
        wake << kWakingEvent;
        if (_bus->connection()
                .call(wake, QDBus::Block, PKWAtspiBus::kCallTimeoutMilliseconds)
                .type() != QDBusMessage::ReplyMessage) {
            return false;
        }
        for (const std::uint32_t mask : kLockCombinations) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kPKWAtspiRegistryService, kControllerPath, kControllerInterface,
                QStringLiteral("RegisterKeystrokeListener"));
            // The event types as a mask of bits: the registry reads a u here, as libatspi
            // sends it, whatever its introspection says (au).
            call << QVariant::fromValue(QDBusObjectPath(_path)) << spaceKeySet() << mask
                 << kPressAndRelease << QVariant::fromValue(ListenerMode{});
            const QDBusMessage reply =
                _bus->connection().call(call, QDBus::Block, PKWAtspiBus::kCallTimeoutMilliseconds);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                return false;
            }
        }
        return true;
    }

    void unregisterListener()
    {
        if (!std::exchange(_registered, false)) {
            return;
        }
        QDBusMessage sleep = PKWAtspiBus::registryCall(QStringLiteral("DeregisterEvent"));
        sleep << kWakingEvent;
        (void)_bus->connection().call(sleep, QDBus::Block, PKWAtspiBus::kCallTimeoutMilliseconds);
        for (const std::uint32_t mask : kLockCombinations) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kPKWAtspiRegistryService, kControllerPath, kControllerInterface,
                QStringLiteral("DeregisterKeystrokeListener"));
            call << QVariant::fromValue(QDBusObjectPath(_path)) << spaceKeySet() << mask
                 << kPressAndRelease;
            (void)_bus->connection().call(call, QDBus::Block,
                                          PKWAtspiBus::kCallTimeoutMilliseconds);
        }
    }

    std::unique_ptr<PKWAtspiBus> _bus;
    const QString _path;
    // The starting thread's object that the core posts its calls to; they go with it.
    QObject _context;
    std::unique_ptr<ListenerCore> _core;
    std::unique_ptr<ListenerObject> _object;
    bool _connected = false;
    bool _registered = false;
};

class AtspiKeyWatchPort final : public PKWKeyWatchPort {
public:
    std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider decide,
                                               std::function<void()> disabledByTimeout) override
    {
        if (!decide) {
            return nullptr;
        }
        registerTypes();
        auto bus = std::make_unique<PKWAtspiBus>();
        if (!bus->connect()) {
            return nullptr;
        }
        // Without the registry nobody would call the listener. Asked with a ping, which starts
        // it where the bus starts it on demand and no application has yet.
        const QDBusMessage ping = bus->connection().call(
            QDBusMessage::createMethodCall(kPKWAtspiRegistryService, kControllerPath,
                                           QStringLiteral("org.freedesktop.DBus.Peer"),
                                           QStringLiteral("Ping")),
            QDBus::Block, PKWAtspiBus::kCallTimeoutMilliseconds);
        if (ping.type() != QDBusMessage::ReplyMessage) {
            return nullptr;
        }
        static std::atomic<int> watches{0};
        const QString path = QStringLiteral("/org/peekwell/KeyWatch/%1").arg(++watches);
        auto watch = std::make_unique<AtspiKeyWatch>(std::move(bus), path, std::move(decide),
                                                     std::move(disabledByTimeout));
        if (!watch->valid()) {
            return nullptr;
        }
        return watch;
    }
};

}  // namespace

PKWKeyPress PKWKeyPressFromAtspiModifiers(bool isSpace, std::uint32_t modifiers, bool autoRepeat)
{
    PKWKeyPress press;
    press.isSpace = isSpace;
    press.autoRepeat = autoRepeat;
    press.shift = (modifiers & kShiftMask) != 0;
    press.control = (modifiers & kControlMask) != 0;
    press.alt = (modifiers & (kMod1Mask | kMod5Mask)) != 0;
    press.super = (modifiers & (kMod3Mask | kMod4Mask)) != 0;
    return press;
}

bool PKWAtspiSpaceHold::pressIsRepeat(Clock::time_point at)
{
    const bool repeat = _down && at - _lastPress < kPKWSpaceRepeatGapBound;
    _down = true;
    _lastPress = at;
    return repeat;
}

PKWKeyWatchPort &PKWWaylandKeyWatch()
{
    static AtspiKeyWatchPort watch;
    return watch;
}
