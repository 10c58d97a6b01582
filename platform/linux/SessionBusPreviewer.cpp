// SPDX-License-Identifier: MIT
// Two file managers call a previewer of their own when Space is pressed in them: Nautilus
// (org.gnome.NautilusPreviewer2 on the name org.gnome.NautilusPreviewer) and Nemo
// (org.nemo.Preview). The program answers both while it runs as the agent. It never takes a
// name from a previewer that holds it, gives it up to one that asks for it, and takes it when
// its holder leaves.
#include "platform/linux/SessionBusPreviewer.h"

#include "platform/linux/FileManagerIdentity.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QObject>
#include <QVariantMap>

#include <array>
#include <optional>
#include <utility>

namespace {

class SessionBusPreviewer;

struct ServedName {
    bool nautilus = false;  // else Nemo's
    QString busName;
    QString objectPath;
    // The file managers that call it: window instance or process names, in lower case.
    QStringList callers;
    std::unique_ptr<QObject> host{};
    bool ours = false;
    bool hasOwner = false;
};

const QString kNautilusInterface = QStringLiteral("org.gnome.NautilusPreviewer2");

class NautilusPreviewerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.NautilusPreviewer2")
    Q_PROPERTY(bool Visible READ visible)
    Q_PROPERTY(QString ParentHandle READ parentHandle)

public:
    NautilusPreviewerAdaptor(QObject *host, SessionBusPreviewer &previewer)
        : QDBusAbstractAdaptor(host), _previewer(previewer)
    {
    }
    bool visible() const;
    QString parentHandle() const;

public Q_SLOTS:
    void ShowFile(const QString &uri, const QString &windowHandle, bool closeIfShown);
    void ShowFile(const QString &uri, const QString &windowHandle, bool closeIfShown,
                  const QString &activationToken);
    void Close();

Q_SIGNALS:
    // Part of the interface, and callers subscribe to it; the program steps through the folder
    // itself and moves the file manager's selection as it does, so it never sends it.
    void SelectionEvent(uint direction);

private:
    SessionBusPreviewer &_previewer;
};

class NemoPreviewAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.nemo.Preview")

public:
    NemoPreviewAdaptor(QObject *host, SessionBusPreviewer &previewer)
        : QDBusAbstractAdaptor(host), _previewer(previewer)
    {
    }

public Q_SLOTS:
    void ShowFile(const QString &uri, int windowId, bool closeIfShown);
    void Close();

private:
    SessionBusPreviewer &_previewer;
};

class SessionBusPreviewer final : public QObject, public PKWPreviewerRequestsPort {
public:
    explicit SessionBusPreviewer(std::function<QDBusConnection()> bus) : _connectBus(std::move(bus))
    {
        const QStringList nautilus = {QStringLiteral("nautilus"),
                                      QStringLiteral("org.gnome.nautilus")};
        _names[0] = {true, QStringLiteral("org.gnome.NautilusPreviewer"),
                     QStringLiteral("/org/gnome/NautilusPreviewer"), nautilus};
        // Nautilus releases after 43 try this name once the first has not answered, and keep to
        // it from then on: such a Nautilus started before the agent calls only here.
        _names[1] = {true, QStringLiteral("org.gnome.NautilusPreviewer.Devel"),
                     QStringLiteral("/org/gnome/NautilusPreviewer/Devel"), nautilus};
        _names[2] = {false,
                     QStringLiteral("org.nemo.Preview"),
                     QStringLiteral("/org/nemo/Preview"),
                     {QStringLiteral("nemo")}};
    }
    ~SessionBusPreviewer() override { stop(); }

    bool start(PKWPreviewRequestHandler handler) override
    {
        stop();
        _bus = _connectBus();
        if (!_bus.isConnected()) {
            return false;
        }
        _handler = std::move(handler);
        QStringList busNames;
        for (ServedName &name : _names) {
            name.host = std::make_unique<QObject>();
            if (name.nautilus) {
                new NautilusPreviewerAdaptor(name.host.get(), *this);
            } else {
                new NemoPreviewAdaptor(name.host.get(), *this);
            }
            _bus.registerObject(name.objectPath, name.host.get());
            busNames.append(name.busName);
        }
        _watcher = std::make_unique<QDBusServiceWatcher>(QString(), _bus,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        _watcher->setWatchedServices(busNames);
        QObject::connect(_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString &busName, const QString &, const QString &owner) {
                             ownerChanged(busName, owner);
                         });
        for (ServedName &name : _names) {
            claim(name);
        }
        return true;
    }

    void stop() override
    {
        _watcher.reset();
        for (ServedName &name : _names) {
            if (name.host) {
                if (name.ours) {
                    _bus.interface()->unregisterService(name.busName);
                }
                _bus.unregisterObject(name.objectPath);
                name.host.reset();
            }
            name.ours = false;
            name.hasOwner = false;
        }
        _pending.reset();
        _handler = {};
    }

    void setPreviewVisible(bool visible) override
    {
        if (visible == _visible) {
            return;
        }
        _visible = visible;
        // Callers keep the property cached and are told of each change.
        for (const ServedName &name : _names) {
            if (!name.nautilus || !name.ours) {
                continue;
            }
            QDBusMessage changed = QDBusMessage::createSignal(
                name.objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"));
            changed << kNautilusInterface << QVariantMap{{QStringLiteral("Visible"), visible}}
                    << QStringList();
            _bus.send(changed);
        }
    }

    bool previewsOnItsOwn(const PKWFrontApplication &front) const override
    {
        const QString instance = front.instanceName.toLower();
        std::optional<QString> process;
        if (front.pid != 0) {
            process = PKWProcessNameOf(front.pid);
        }
        for (const ServedName &name : _names) {
            if (name.hasOwner && (name.callers.contains(instance) ||
                                  (process && name.callers.contains(process->toLower())))) {
                return true;
            }
        }
        return false;
    }

    bool visible() const { return _visible; }
    const QString &parentHandle() const { return _parentHandle; }

    // Requests are answered at once; the preview work runs from the event loop afterwards, as
    // a Space press's does. Only the newest request not yet run is kept: a burst ends on the
    // file asked for last, and a request superseded before it ran counts as never sent.
    void showFile(const QString &uri, const QString &handle, std::uint32_t window,
                  bool closeIfShown, const QString &activationToken)
    {
        _parentHandle = handle;
        queue({false, uri, closeIfShown, window, activationToken});
    }
    void close() { queue({true, QString(), false, 0, QString()}); }

private:
    void claim(ServedName &name)
    {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            _bus.interface()->registerService(name.busName,
                                              QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::AllowReplacement);
        name.ours = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        name.hasOwner = name.ours || _bus.interface()->isServiceRegistered(name.busName).value();
    }

    void ownerChanged(const QString &busName, const QString &owner)
    {
        for (ServedName &name : _names) {
            if (name.busName != busName) {
                continue;
            }
            name.ours = !owner.isEmpty() && owner == _bus.baseService();
            name.hasOwner = !owner.isEmpty();
            if (owner.isEmpty()) {
                // Its holder left: answer there from now on.
                claim(name);
            }
        }
    }

    struct Request {
        bool close = false;  // else a ShowFile
        QString uri;
        bool closeIfShown = false;
        std::uint32_t window = 0;
        QString activationToken;
    };

    void queue(Request request)
    {
        _pending = std::move(request);
        if (_runQueued) {
            return;
        }
        _runQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { runPending(); }, Qt::QueuedConnection);
    }

    void runPending()
    {
        _runQueued = false;
        // A show can turn the event loop (a converter's wait): a run from inside it would show
        // a newer file first, which the older one then covers when it ends. The run under way
        // takes the newer request as soon as its show is over.
        if (_running) {
            return;
        }
        _running = true;
        while (_pending) {
            const Request request = *std::exchange(_pending, std::nullopt);
            // Our own copy: stop() inside the show's loop would destroy the one running.
            const PKWPreviewRequestHandler handler = _handler;
            if (request.close) {
                if (handler.close) {
                    handler.close();
                }
            } else if (handler.showFile) {
                handler.showFile(request.uri, request.closeIfShown, request.window,
                                 request.activationToken);
            }
        }
        _running = false;
    }

    std::function<QDBusConnection()> _connectBus;
    QDBusConnection _bus{QString()};
    std::array<ServedName, 3> _names;
    std::unique_ptr<QDBusServiceWatcher> _watcher;
    PKWPreviewRequestHandler _handler;
    bool _visible = false;
    QString _parentHandle;
    std::optional<Request> _pending;
    bool _runQueued = false;
    bool _running = false;
};

bool NautilusPreviewerAdaptor::visible() const
{
    return _previewer.visible();
}

QString NautilusPreviewerAdaptor::parentHandle() const
{
    return _previewer.parentHandle();
}

void NautilusPreviewerAdaptor::ShowFile(const QString &uri, const QString &windowHandle,
                                        bool closeIfShown)
{
    ShowFile(uri, windowHandle, closeIfShown, QString());
}

void NautilusPreviewerAdaptor::ShowFile(const QString &uri, const QString &windowHandle,
                                        bool closeIfShown, const QString &activationToken)
{
    // The activation token lets a Wayland compositor give the preview the focus; a Wayland
    // window handle ("wayland:...") names no X window, and 0 stands for it.
    _previewer.showFile(uri, windowHandle, PKWX11WindowFromHandle(windowHandle), closeIfShown,
                        activationToken);
}

void NautilusPreviewerAdaptor::Close()
{
    _previewer.close();
}

void NemoPreviewAdaptor::ShowFile(const QString &uri, int windowId, bool closeIfShown)
{
    // The window id comes as a signed 32-bit number.
    const auto window = static_cast<std::uint32_t>(windowId);
    // Nemo's call carries no activation token.
    _previewer.showFile(uri, QStringLiteral("x11:%1").arg(window, 0, 16), window, closeIfShown,
                        QString());
}

void NemoPreviewAdaptor::Close()
{
    _previewer.close();
}

}  // namespace

std::uint32_t PKWX11WindowFromHandle(const QString &handle)
{
    const QLatin1String prefix("x11:");
    if (!handle.startsWith(prefix) || handle.size() == prefix.size() ||
        handle.size() > prefix.size() + 8) {
        return 0;
    }
    const QStringView digits = QStringView(handle).mid(prefix.size());
    for (const QChar c : digits) {
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) {
            return 0;
        }
    }
    bool ok = false;
    const std::uint32_t window = digits.toUInt(&ok, 16);
    return ok ? window : 0;
}

std::unique_ptr<PKWPreviewerRequestsPort> PKWMakeSessionBusPreviewer(
    std::function<QDBusConnection()> bus)
{
    return std::make_unique<SessionBusPreviewer>(std::move(bus));
}

PKWPreviewerRequestsPort &PKWSystemPreviewerRequests()
{
    static std::unique_ptr<PKWPreviewerRequestsPort> previewer;
    if (!previewer) {
        // Where no session bus exists the launch has said so in the environment, and this
        // connection stays unconnected.
        previewer = PKWMakeSessionBusPreviewer([] { return QDBusConnection::sessionBus(); });
        // Its bus connection goes with the application, not after it.
        qAddPostRoutine([] { previewer.reset(); });
    }
    return *previewer;
}

#include "SessionBusPreviewer.moc"
