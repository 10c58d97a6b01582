// SPDX-License-Identifier: MIT
#include "platform/linux/AtspiBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>

#include <atomic>

namespace {

const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kRegistryInterface = QStringLiteral("org.a11y.atspi.Registry");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The coordinate type "screen" of Component.GetExtents.
constexpr std::uint32_t kScreenCoordinates = 0;

std::optional<QString> accessibilityBusAddress()
{
    // The environment variable wins, and with it the session bus is not needed at all. An empty
    // variable counts as unset.
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty()) {
        return QString::fromUtf8(fromEnvironment);
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Where the desktop runs no accessibility bus, none is started on our account.
    getAddress.setAutoStartService(false);
    const QDBusReply<QString> reply =
        session.call(getAddress, QDBus::Block, PKWAtspiBus::kCallTimeoutMilliseconds);
    // An empty address in a valid reply counts as no bus, the same as an error or a timeout.
    if (!reply.isValid() || reply.value().isEmpty()) {
        return std::nullopt;
    }
    return reply.value();
}

// Reads one (so) structure from an argument positioned on it.
PKWAtspiObject readObject(const QDBusArgument &argument)
{
    PKWAtspiObject object;
    QDBusObjectPath path;
    // Reading moves the argument past the whole structure, which is what lets objectsFrom() call
    // this once per array element.
    argument.beginStructure();
    argument >> object.service >> path;
    argument.endStructure();
    object.path = path.path();
    return object;
}

QVariant firstArgument(const QDBusMessage &reply)
{
    // An error, a timeout and a successful reply without arguments all become the invalid variant,
    // so callers cannot tell a method that returns nothing from one that failed.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    QVariant value = reply.arguments().front();
    // Properties arrive wrapped in a variant.
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

QVariant PKWAtspiPending::wait()
{
    _call.waitForFinished();
    return firstArgument(_call.reply());
}

PKWAtspiBus::~PKWAtspiBus()
{
    if (!_connectionName.isEmpty()) {
        // Our reference first: the connection closes when the last one goes.
        _connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(_connectionName);
    }
}

bool PKWAtspiBus::connect()
{
    // The cheap path: a live connection is kept, so connect() can be called before each piece of
    // work.
    if (_connection.isConnected()) {
        return true;
    }
    // A connection the bus dropped (its daemon ended) is let go before anything else, so
    // nothing more is sent on it or waited for from it.
    if (!_connectionName.isEmpty()) {
        _connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(_connectionName);
        // A restarted bus gives out unique names afresh, so a remembered name could now belong to
        // another process.
        _processes.clear();
    }
    const std::optional<QString> address = accessibilityBusAddress();
    if (!address) {
        return false;
    }
    // A name of our own, so a broken connection can be dropped and made again without
    // touching another client's.
    static std::atomic<int> clients{0};
    // The number is taken once per object and the name is kept for later reconnects. Since
    // connectToBus() returns any connection already registered under a name, the old one has to be
    // disconnected above before the name is used again.
    if (_connectionName.isEmpty()) {
        _connectionName = QStringLiteral("peekwell-accessibility-bus-%1").arg(++clients);
    }
    _connection = QDBusConnection::connectToBus(*address, _connectionName);
    // The name stays set after a failure, so the next connect() first drops this failed
    // connection.
    if (!_connection.isConnected()) {
        return false;
    }
    // Raised only for a connection that was really made; PKWAtspiFileManager::connectBus()
    // compares it with the count it last saw and clears its own caches when they differ.
    ++_connectionCount;
    return true;
}

std::vector<PKWAtspiObject> PKWAtspiBus::applications()
{
    return children(PKWAtspiObject{kPKWAtspiRegistryService, kRootPath});
}

void PKWAtspiBus::visitTopLevelWindows(
    const std::vector<PKWAtspiObject> &applications,
    const std::function<bool(const PKWAtspiObject &, PKWAtspiStates)> &visit)
{
    std::vector<PKWAtspiPending> childLists;
    childLists.reserve(applications.size());
    for (const PKWAtspiObject &application : applications) {
        childLists.push_back(
            callAsync(application, kPKWAtspiAccessible, QStringLiteral("GetChildren")));
    }
    std::vector<std::pair<PKWAtspiObject, PKWAtspiPending>> windows;
    for (PKWAtspiPending &children : childLists) {
        for (const PKWAtspiObject &window : objectsFrom(children.wait())) {
            windows.emplace_back(
                window, callAsync(window, kPKWAtspiAccessible, QStringLiteral("GetState")));
        }
    }
    for (auto &[window, pendingStates] : windows) {
        const std::optional<PKWAtspiStates> states = statesFrom(pendingStates.wait());
        if (states && !visit(window, *states)) {
            return;
        }
    }
}

void PKWAtspiBus::registerEvents(std::initializer_list<const char *> events)
{
    for (const char *event : events) {
        QDBusMessage registration = registryCall(QStringLiteral("RegisterEvent"));
        registration << QString::fromLatin1(event);
        _connection.asyncCall(registration, kCallTimeoutMilliseconds);
    }
}

QDBusMessage PKWAtspiBus::registryCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kPKWAtspiRegistryService, kRegistryPath,
                                          kRegistryInterface, method);
}

std::optional<std::uint32_t> PKWAtspiBus::processOf(const QString &service)
{
    for (const auto &[name, pid] : std::as_const(_processes)) {
        if (name == service) {
            return pid;
        }
    }
    // Asks the bus daemon itself, not the application. interface() is null on an unconnected
    // connection, so connect() must have succeeded before. Only successful answers are cached; a
    // failed lookup is asked again next time.
    const QDBusReply<std::uint32_t> reply =
        _connection.interface()->call(QStringLiteral("GetConnectionUnixProcessID"), service);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    _processes.append({service, reply.value()});
    return reply.value();
}

bool PKWAtspiBus::isOwnProcess(const QString &service)
{
    const std::optional<std::uint32_t> pid = processOf(service);
    return pid && qint64(*pid) == QCoreApplication::applicationPid();
}

QVariant PKWAtspiBus::call(const PKWAtspiObject &object, const QString &interface,
                           const QString &method, const QVariantList &arguments)
{
    // The program's own windows answer from its main thread: a call to them from there would
    // wait out its whole bound unanswered.
    if (object.isNull() || isOwnProcess(object.service)) {
        return {};
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return firstArgument(_connection.call(message, QDBus::Block, kCallTimeoutMilliseconds));
}

PKWAtspiPending PKWAtspiBus::callAsync(const PKWAtspiObject &object, const QString &interface,
                                       const QString &method, const QVariantList &arguments)
{
    if (isOwnProcess(object.service)) {
        return PKWAtspiPending(QDBusPendingCall::fromError(
            QDBusError(QDBusError::AccessDenied, QStringLiteral("the program's own window"))));
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return PKWAtspiPending(_connection.asyncCall(message, kCallTimeoutMilliseconds));
}

QVariant PKWAtspiBus::property(const PKWAtspiObject &object, const QString &interface,
                               const QString &name)
{
    return call(object, kPropertiesInterface, QStringLiteral("Get"), {interface, name});
}

PKWAtspiPending PKWAtspiBus::propertyAsync(const PKWAtspiObject &object, const QString &interface,
                                           const QString &name)
{
    return callAsync(object, kPropertiesInterface, QStringLiteral("Get"), {interface, name});
}

std::optional<std::uint32_t> PKWAtspiBus::role(const PKWAtspiObject &object)
{
    const QVariant value = call(object, kPKWAtspiAccessible, QStringLiteral("GetRole"));
    // Nothing, rather than 0, on failure, so a failed call is not mistaken for a role number.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toUInt();
}

std::optional<PKWAtspiStates> PKWAtspiBus::states(const PKWAtspiObject &object)
{
    return statesFrom(call(object, kPKWAtspiAccessible, QStringLiteral("GetState")));
}

QStringList PKWAtspiBus::interfaces(const PKWAtspiObject &object)
{
    // A failed call gives an empty list, just like an object that offers no interfaces.
    return call(object, kPKWAtspiAccessible, QStringLiteral("GetInterfaces")).toStringList();
}

QString PKWAtspiBus::name(const PKWAtspiObject &object)
{
    return property(object, kPKWAtspiAccessible, QStringLiteral("Name")).toString();
}

std::vector<PKWAtspiObject> PKWAtspiBus::children(const PKWAtspiObject &object)
{
    return objectsFrom(call(object, kPKWAtspiAccessible, QStringLiteral("GetChildren")));
}

PKWAtspiObject PKWAtspiBus::childAt(const PKWAtspiObject &object, int index)
{
    return objectFrom(call(object, kPKWAtspiAccessible, QStringLiteral("GetChildAtIndex"), {index}))
        .value_or(PKWAtspiObject{});
}

int PKWAtspiBus::childCount(const PKWAtspiObject &object)
{
    const QVariant value = property(object, kPKWAtspiAccessible, QStringLiteral("ChildCount"));
    return value.isValid() ? value.toInt() : 0;
}

int PKWAtspiBus::indexInParent(const PKWAtspiObject &object)
{
    const QVariant value = call(object, kPKWAtspiAccessible, QStringLiteral("GetIndexInParent"));
    // -1 marks a failed call, since 0 is a valid index.
    return value.isValid() ? value.toInt() : -1;
}

std::optional<QString> PKWAtspiBus::text(const PKWAtspiObject &object)
{
    // An end offset of -1 means the end of the text in AT-SPI. An empty text is returned as such;
    // only a failed call gives nothing.
    const QVariant value = call(object, kPKWAtspiText, QStringLiteral("GetText"), {0, -1});
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

std::int64_t PKWAtspiBus::area(const PKWAtspiObject &object)
{
    const std::optional<QRect> extents = extentsFrom(
        call(object, kPKWAtspiComponent, QStringLiteral("GetExtents"), {kScreenCoordinates}));
    // The width is widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int
    // holds.
    return extents ? std::int64_t{extents->width()} * extents->height() : 0;
}

PKWAtspiPending PKWAtspiBus::extentsAsync(const PKWAtspiObject &object)
{
    return callAsync(object, kPKWAtspiComponent, QStringLiteral("GetExtents"),
                     {kScreenCoordinates});
}

std::optional<QRect> PKWAtspiBus::extentsFrom(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    // The const matters here and in the other decoders: QDBusArgument picks its reading overloads
    // of beginStructure() and beginArray() on a const object, and its writing ones otherwise.
    const QDBusArgument argument = value.value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    // An empty rectangle counts as no extents, so area() gives 0 for it and frameOf() does not
    // score it as a position.
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return QRect(x, y, width, height);
}

std::optional<PKWAtspiObject> PKWAtspiBus::objectFrom(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) {
        return std::nullopt;
    }
    PKWAtspiObject object = readObject(argument);
    // A null reference is a well-formed reply meaning no object; it becomes nothing here, so
    // callers have only one case to check.
    if (object.isNull()) {
        return std::nullopt;
    }
    return object;
}

std::vector<PKWAtspiObject> PKWAtspiBus::objectsFrom(const QVariant &value)
{
    std::vector<PKWAtspiObject> objects;
    if (!value.canConvert<QDBusArgument>()) {
        return objects;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) {
        return objects;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        // Null entries are kept, unlike in objectFrom(), so an object's position in the result
        // stays its child index, which FrameWalk records in treePath.
        objects.push_back(readObject(argument));
    }
    argument.endArray();
    return objects;
}

std::optional<PKWAtspiStates> PKWAtspiBus::statesFrom(const QVariant &value)
{
    const QList<int> words = intsFrom(value);
    if (words.isEmpty()) {
        return std::nullopt;
    }
    PKWAtspiStates states;
    states.bits = static_cast<std::uint32_t>(words.value(0));
    // The first word holds states 0 to 31, the second 32 to 63: bit 3 of the second word becomes
    // bit 35. The cast to unsigned comes before widening because a word with bit 31 set arrives
    // here as a negative int, and widening that directly would set all the upper bits. A missing
    // second word reads as 0.
    states.bits |= std::uint64_t{static_cast<std::uint32_t>(words.value(1))} << 32;
    return states;
}

QList<int> PKWAtspiBus::intsFrom(const QVariant &value)
{
    QList<int> numbers;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() != QDBusArgument::ArrayType) {
            return numbers;
        }
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariant item = argument.asVariant();
            // Going through 64 bits keeps the bit pattern of an unsigned word: 2147483648 becomes
            // -2147483648 as an int, and statesFrom() casts it back.
            numbers.append(static_cast<int>(item.toLongLong()));
        }
        argument.endArray();
        return numbers;
    }
    // QtDBus turns arrays of basic types into lists itself.
    const QVariantList items = value.toList();
    for (const QVariant &item : items) {
        numbers.append(static_cast<int>(item.toLongLong()));
    }
    // Used only when toList() gave nothing, so no number is added twice.
    if (items.isEmpty() && value.userType() == qMetaTypeId<QList<uint>>()) {
        for (uint word : value.value<QList<uint>>()) {
            numbers.append(static_cast<int>(word));
        }
    }
    if (items.isEmpty() && value.userType() == qMetaTypeId<QList<int>>()) {
        numbers = value.value<QList<int>>();
    }
    return numbers;
}
