// SPDX-License-Identifier: MIT
// Toolkits report a top-level window's activation on the accessibility bus (GTK and Qt send
// window:activate and window:deactivate, and the ACTIVE state's change), whichever window
// system they draw on. Without the watch each answer is a walk of the applications' top-level
// windows; while it runs the answer is kept and changed only by those events (or by the front
// application leaving the bus), so the key watch's decision reads it without any bus call.
#include "platform/linux/AtspiFrontApplication.h"

#include "platform/linux/AtspiBus.h"
#include "platform/linux/FileManagerIdentity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString kApplicationRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kWindowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kObjectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
// After a failed start of the watch, the next try waits this long.
constexpr int kRetryMilliseconds = 5000;

class AtspiFrontApplication final : public QObject, public PKWFrontApplicationPort {
    Q_OBJECT

public:
    std::optional<PKWFrontApplication> frontApplication() override
    {
        if (!_changed) {
            return describe(findActiveWindow());
        }
        if (!_bus.connection().isConnected()) {
            // The bus went away (or was restarted): its events with it.
            listen();
        }
        return _front;
    }

    std::optional<PKWFrontWatchFailure> startWatching(std::function<void()> changed) override
    {
        stopWatching();
        if (!_bus.connect()) {
            return PKWFrontWatchFailure::noAccessibilityBus;
        }
        _retry = QDeadlineTimer(0);
        if (!listen()) {
            return PKWFrontWatchFailure::changesNotReported;
        }
        _changed = std::move(changed);
        return std::nullopt;
    }

    void stopWatching() override
    {
        _changed = {};
        _listening = false;
        _owner.reset();
        if (_bus.connection().isConnected()) {
            _bus.connection().disconnect(QString(), QString(), kWindowEvents,
                                         QStringLiteral("Activate"), this,
                                         SLOT(activated(QDBusMessage)));
            _bus.connection().disconnect(QString(), QString(), kWindowEvents,
                                         QStringLiteral("Deactivate"), this,
                                         SLOT(deactivated(QDBusMessage)));
            _bus.connection().disconnect(QString(), QString(), kObjectEvents,
                                         QStringLiteral("StateChanged"), {QStringLiteral("active")},
                                         QString(), this, SLOT(stateChanged(QDBusMessage)));
        }
        _active = {};
        _front.reset();
    }

private slots:
    void activated(const QDBusMessage &message)
    {
        becameActive(PKWAtspiObject{message.service(), message.path()});
    }

    void deactivated(const QDBusMessage &message)
    {
        becameInactive(PKWAtspiObject{message.service(), message.path()});
    }

    void stateChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("active")) {
            return;
        }
        const PKWAtspiObject object{message.service(), message.path()};
        if (arguments.at(1).toInt() != 0) {
            becameActive(object);
        } else {
            becameInactive(object);
        }
    }

private:
    // Subscribes to the activation events on the bus as it is now, and finds the window active
    // already. False when the bus is not there or refused.
    bool listen()
    {
        if (_listening && _bus.connection().isConnected()) {
            return true;
        }
        _listening = false;
        const bool hadAnswer = _front.has_value();
        _active = {};
        _front.reset();
        _owner.reset();
        if (!_retry.hasExpired() || !_bus.connect()) {
            if (hadAnswer) {
                tellOfChange();
            }
            return false;
        }
        _retry.setRemainingTime(kRetryMilliseconds);
        QDBusConnection &connection = _bus.connection();
        const bool subscribed =
            connection.connect(QString(), QString(), kWindowEvents, QStringLiteral("Activate"),
                               this, SLOT(activated(QDBusMessage))) &&
            connection.connect(QString(), QString(), kWindowEvents, QStringLiteral("Deactivate"),
                               this, SLOT(deactivated(QDBusMessage))) &&
            connection.connect(QString(), QString(), kObjectEvents, QStringLiteral("StateChanged"),
                               {QStringLiteral("active")}, QString(), this,
                               SLOT(stateChanged(QDBusMessage)));
        if (!subscribed) {
            return false;
        }
        _bus.registerEvents(
            {"window:activate", "window:deactivate", "object:state-changed:active"});
        _listening = true;
        const PKWAtspiObject active = findActiveWindow();
        if (!active.isNull()) {
            becameActive(active);
        } else if (hadAnswer) {
            tellOfChange();
        }
        return true;
    }

    void becameActive(const PKWAtspiObject &window)
    {
        if (window == _active) {
            return;  // the same window told twice (its event and its state change)
        }
        // The program's own windows (the preview) are never the file manager, and their events
        // come on a connection of their own: told after the file manager's own, a preview's
        // activation would stand for the front window long after the file manager took it back.
        if (_bus.isOwnProcess(window.service)) {
            return;
        }
        _active = window;
        _front = describe(window);
        // The application leaving the bus (it ended) takes its window's activation with it.
        _owner = std::make_unique<QDBusServiceWatcher>(window.service, _bus.connection(),
                                                       QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(_owner.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                         [this](const QString &service) {
                             if (service == _active.service) {
                                 becameInactive(_active);
                             }
                         });
        tellOfChange();
    }

    void becameInactive(const PKWAtspiObject &window)
    {
        // Another window's activation may have come first.
        if (window != _active || _active.isNull()) {
            return;
        }
        _active = {};
        _front.reset();
        _owner.reset();
        tellOfChange();
    }

    // From the event loop, after the event at hand: the one told may ask the bus.
    void tellOfChange()
    {
        if (!_changed) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_changed) {
                    const std::function<void()> changed = _changed;
                    changed();
                }
            },
            Qt::QueuedConnection);
    }

    // The first top-level window of any application (a child of its root) whose ACTIVE state
    // is on; the null object when none is (or there is no bus). Its role is not asked: a
    // toolkit's top-level is a frame or a dialog, or, for a plain widget, a filler. The
    // questions go out together, so an application that does not answer costs one call's
    // bound, not one per window.
    PKWAtspiObject findActiveWindow()
    {
        if (!_bus.connect()) {
            return {};
        }
        PKWAtspiObject active;
        _bus.visitTopLevelWindows(
            _bus.applications(), [&](const PKWAtspiObject &window, PKWAtspiStates states) {
                if (states.has(kPKWAtspiStateActive) && !states.has(kPKWAtspiStateDefunct)) {
                    active = window;
                    return false;
                }
                return true;
            });
        return active;
    }

    // The application of window: its process from the bus, its name from the application
    // (else its process's), whether it is a file manager.
    std::optional<PKWFrontApplication> describe(const PKWAtspiObject &window)
    {
        if (window.isNull()) {
            return std::nullopt;
        }
        PKWFrontApplication front;
        front.pid = _bus.processOf(window.service).value_or(0);
        const std::optional<QString> process = PKWProcessNameOf(front.pid);
        front.name = _bus.name(PKWAtspiObject{window.service, kApplicationRoot});
        if (front.name.isEmpty()) {
            front.name = process.value_or(QString());
        }
        // Wayland has no class hint: the process's name stands for its instance part.
        front.instanceName = process.value_or(front.name);
        front.isFileManager = PKWIsFileManagerApplication(front.pid, front.name);
        return front;
    }

    PKWAtspiBus _bus;
    std::function<void()> _changed;
    bool _listening = false;
    QDeadlineTimer _retry{0};
    // The active window while the watch runs, and its application.
    PKWAtspiObject _active;
    std::optional<PKWFrontApplication> _front;
    std::unique_ptr<QDBusServiceWatcher> _owner;
};

}  // namespace

std::unique_ptr<PKWFrontApplicationPort> PKWMakeAtspiFrontApplication()
{
    return std::make_unique<AtspiFrontApplication>();
}

#include "AtspiFrontApplication.moc"
