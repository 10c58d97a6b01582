// SPDX-License-Identifier: MIT
#include "PrivateSession.h"

#include "platform/linux/Xcb.h"

#include <QFileInfo>

namespace {

// The displays this session may take.
constexpr int kFirstDisplay = 50;
// Included in the search: :50 to :59 make ten tries.
constexpr int kLastDisplay = 59;

// environment() reads these at each call, so a program gets the values start() has set by then.
const char *const kSessionVariables[] = {
    "HOME",           "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",         "XDG_DATA_HOME",
    "XDG_CACHE_HOME", "DISPLAY",         "DBUS_SESSION_BUS_ADDRESS"};

// A window manager that follows the EWMH standard sets _NET_SUPPORTING_WM_CHECK on the root
// window, so a value there shows that openbox has taken over. A failed connection reads as "not
// yet", and waitUntil() asks again.
bool displayHasWindowManager()
{
    std::optional<PKWXcbDisplay> display = PKWXcbConnectToDisplay();
    if (!display) {
        return false;
    }
    const xcb_atom_t check =
        PKWXcbInternAtom(display->connection.get(), "_NET_SUPPORTING_WM_CHECK");
    return !PKWXcbCardinalProperty(display->connection.get(), display->root, check).empty();
}

}  // namespace

PKWPrivateSession::PKWPrivateSession() = default;

// The processes are ended by ~PKWSessionProcesses().
PKWPrivateSession::~PKWPrivateSession() = default;

QProcessEnvironment PKWPrivateSession::environment() const
{
    QProcessEnvironment environment = sessionEnvironment(kSessionVariables);
    // Applications draw on the session's display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

bool PKWPrivateSession::programsInstalled(const std::vector<const char *> &extraPrograms)
{
    return installed({"Xvfb", "dbus-daemon", "openbox"}, extraPrograms);
}

bool PKWPrivateSession::start()
{
    if (!enterFolders()) {
        return false;
    }

    // The display: the first free one of ours.
    for (int number = kFirstDisplay; number <= kLastDisplay && _display.isEmpty(); ++number) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
            continue;
        }
        const QString name = QStringLiteral(":%1").arg(number);
        QProcess *xvfb = startProcess(
            QStringLiteral("Xvfb"),
            {name, QStringLiteral("-screen"), QStringLiteral("0"),
             _screenSize + QStringLiteral("x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"),
             // No reset when the last client leaves: the readiness probes connect and leave.
             QStringLiteral("-noreset")},
            QProcessEnvironment::systemEnvironment());
        if (!xvfb) {
            return false;
        }
        // A connection, not the socket file: a server killed before may have left that behind.
        const auto answers = [&] {
            PKWXcbConnection connection(xcb_connect(name.toUtf8().constData(), nullptr));
            return !xcb_connection_has_error(connection.get());
        };
        if (waitUntil([&] { return answers() || !processAlive(*xvfb); },
                      kStartTimeoutMilliseconds) &&
            processAlive(*xvfb)) {
            _display = name;
        } else {
            endProcess(*xvfb);
        }
    }
    if (_display.isEmpty()) {
        setError(QStringLiteral("no display could be started"));
        return false;
    }
    qputenv("DISPLAY", _display.toUtf8());

    if (!startSessionBus()) {
        return false;
    }
    // The accessibility bus, turned on before any application looks at it.
    if (!startAccessibilityBus()) {
        return false;
    }

    if (!startProcess(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment()) ||
        !waitUntil(displayHasWindowManager, kStartTimeoutMilliseconds)) {
        setError(QStringLiteral("openbox did not start (its log: %1/openbox.log)").arg(folder()));
        keepFolder();
        return false;
    }
    return true;
}

bool PKWPrivateSession::run(const QString &program, const QStringList &arguments,
                            int timeoutMilliseconds)
{
    return runToEnd(program, arguments, timeoutMilliseconds, /*reportFailure=*/true).has_value();
}
