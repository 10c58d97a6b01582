// SPDX-License-Identifier: MIT
// A small client of the accessibility bus (AT-SPI over D-Bus): the objects of the running
// applications, their roles, states, names and children, and the Selection, Table, Text and
// Component interfaces that file managers' views offer. Every call has a time bound, so a
// file manager that hangs costs a bounded wait, never a frozen program.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

// One accessible object: the bus name of its application and its object path.
struct PKWAtspiObject {
    QString service;
    QString path;
    bool isNull() const { return service.isEmpty() || path.isEmpty() || path == nullPath(); }
    bool operator==(const PKWAtspiObject &) const = default;
    static QString nullPath() { return QStringLiteral("/org/a11y/atspi/null"); }
};

// The roles and states this client looks at (numbers of the AT-SPI enumerations).
enum PKWAtspiRole : std::uint32_t {
    kPKWAtspiRoleCheckBox = 7,
    kPKWAtspiRoleComboBox = 11,
    kPKWAtspiRoleDirectoryPane = 17,
    kPKWAtspiRoleFrame = 23,
    kPKWAtspiRoleLabel = 29,
    kPKWAtspiRoleLayeredPane = 30,
    kPKWAtspiRoleList = 31,
    kPKWAtspiRoleMenu = 33,
    kPKWAtspiRoleMenuBar = 34,
    kPKWAtspiRolePopupMenu = 41,
    kPKWAtspiRolePushButton = 43,
    kPKWAtspiRoleRadioButton = 44,
    kPKWAtspiRoleScrollBar = 48,
    kPKWAtspiRoleStatusBar = 54,
    kPKWAtspiRoleTable = 55,
    kPKWAtspiRoleText = 61,
    kPKWAtspiRoleToggleButton = 62,
    kPKWAtspiRoleTree = 65,
    kPKWAtspiRoleTreeTable = 66,
    kPKWAtspiRoleEntry = 79,
};
enum PKWAtspiState : std::uint32_t {
    kPKWAtspiStateActive = 1,
    kPKWAtspiStateChecked = 4,
    kPKWAtspiStateDefunct = 6,
    kPKWAtspiStateEditable = 7,
    kPKWAtspiStateFocused = 12,
    kPKWAtspiStatePressed = 20,
    kPKWAtspiStateSelected = 23,
    kPKWAtspiStateShowing = 25,
    kPKWAtspiStateVisible = 30,
};

// A state set as AT-SPI sends it: two 32-bit words of bits.
struct PKWAtspiStates {
    std::uint64_t bits = 0;
    bool has(PKWAtspiState state) const { return (bits >> state) & 1U; }
};

// An answer still on its way; wait() blocks until it is in (or the call's bound has passed).
class PKWAtspiPending {
public:
    // QDBusPendingCall has no move constructor: a copy (a shared reference) either way.
    explicit PKWAtspiPending(const QDBusPendingCall &call) : _call(call) {}
    // The reply's first argument, or an invalid variant when the call failed.
    QVariant wait();

private:
    QDBusPendingCall _call;
};

class PKWAtspiBus {
public:
    PKWAtspiBus() = default;
    // The connection is this object's own: it ends with it.
    ~PKWAtspiBus();
    PKWAtspiBus(const PKWAtspiBus &) = delete;
    PKWAtspiBus &operator=(const PKWAtspiBus &) = delete;

    // Connects on first use (the address from org.a11y.Bus on the session bus, or
    // AT_SPI_BUS_ADDRESS), and again after the connection broke: the accessibility bus may
    // be restarted under a new address. False without a bus; while there is none, each call
    // asks the session bus once, never waiting for the bus to come.
    bool connect();
    QDBusConnection &connection() { return _connection; }
    // How many connections were made so far. A new one voids every bus name, object and
    // process learnt on the one before: unique names start again on a restarted bus.
    std::uint64_t connectionCount() const { return _connectionCount; }

    // The applications registered on the bus (the registry's children).
    std::vector<PKWAtspiObject> applications();
    // Visits the top-level windows of the applications with the states they answered, in the
    // order of the applications and their children, until visit answers false. All of them
    // are asked at once, so the walk costs about one call's time, and a window that answered
    // no states (its application hung or left) is passed over.
    void visitTopLevelWindows(
        const std::vector<PKWAtspiObject> &applications,
        const std::function<bool(const PKWAtspiObject &, PKWAtspiStates)> &visit);
    // Asks the registry to have the applications send these events (they send only the ones
    // some client registered for); the answers are not waited for.
    void registerEvents(std::initializer_list<const char *> events);
    // A call to the registry's own object (RegisterEvent, DeregisterEvent).
    static QDBusMessage registryCall(const QString &method);
    // The process id behind a bus name, from the bus itself (cached: bus names are unique).
    std::optional<std::uint32_t> processOf(const QString &service);
    // The service is this program's own connection (its toolkit's bridge): never called, as
    // its answers come from the thread that would wait for them.
    bool isOwnProcess(const QString &service);

    // Calls a method and answers the reply's first argument (invalid on failure).
    QVariant call(const PKWAtspiObject &object, const QString &interface, const QString &method,
                  const QVariantList &arguments = {});
    PKWAtspiPending callAsync(const PKWAtspiObject &object, const QString &interface,
                              const QString &method, const QVariantList &arguments = {});
    QVariant property(const PKWAtspiObject &object, const QString &interface, const QString &name);
    PKWAtspiPending propertyAsync(const PKWAtspiObject &object, const QString &interface,
                                  const QString &name);

    // The Accessible interface.
    std::optional<std::uint32_t> role(const PKWAtspiObject &object);
    std::optional<PKWAtspiStates> states(const PKWAtspiObject &object);
    QStringList interfaces(const PKWAtspiObject &object);
    QString name(const PKWAtspiObject &object);
    std::vector<PKWAtspiObject> children(const PKWAtspiObject &object);
    PKWAtspiObject childAt(const PKWAtspiObject &object, int index);
    int childCount(const PKWAtspiObject &object);
    int indexInParent(const PKWAtspiObject &object);
    // The text of a Text object, whole.
    std::optional<QString> text(const PKWAtspiObject &object);
    // The area on the screen (Component interface), 0 when it has none.
    std::int64_t area(const PKWAtspiObject &object);
    PKWAtspiPending extentsAsync(const PKWAtspiObject &object);

    // Reply decoding, shared with the pending calls.
    static std::optional<PKWAtspiObject> objectFrom(const QVariant &value);
    static std::vector<PKWAtspiObject> objectsFrom(const QVariant &value);
    static std::optional<PKWAtspiStates> statesFrom(const QVariant &value);
    static QList<int> intsFrom(const QVariant &value);
    // A GetExtents reply: nothing when it failed or is empty.
    static std::optional<QRect> extentsFrom(const QVariant &value);

    static constexpr int kCallTimeoutMilliseconds = 2000;

private:
    QString _connectionName;
    QDBusConnection _connection{QString()};
    std::uint64_t _connectionCount = 0;
    QList<QPair<QString, std::uint32_t>> _processes;
};

// The registry: its own object, and the device event controller that keystroke listeners
// register with.
inline const QString kPKWAtspiRegistryService = QStringLiteral("org.a11y.atspi.Registry");
inline const QString kPKWAtspiAccessible = QStringLiteral("org.a11y.atspi.Accessible");
inline const QString kPKWAtspiSelection = QStringLiteral("org.a11y.atspi.Selection");
inline const QString kPKWAtspiTable = QStringLiteral("org.a11y.atspi.Table");
inline const QString kPKWAtspiText = QStringLiteral("org.a11y.atspi.Text");
inline const QString kPKWAtspiComponent = QStringLiteral("org.a11y.atspi.Component");
