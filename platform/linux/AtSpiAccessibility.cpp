// SPDX-License-Identifier: MIT
// Accessibility on Linux: the accessibility bus (AT-SPI) turned on, which is how the file
// manager's selection is read, on X11 and Wayland alike.
#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

namespace {

// A bus that does not answer within this time counts as off.
constexpr int kBusTimeoutMilliseconds = 3000;

bool accessibilityBusEnabled()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusReply<QDBusVariant> reply =
        QDBusConnection::sessionBus().call(get, QDBus::Block, kBusTimeoutMilliseconds);
    if (!reply.isValid()) {
        return false;
    }
    const QVariant value = reply.value().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

class AtSpiAccessibility final : public PKWAccessibilityPort {
public:
    bool accessibilityEnabled() override { return accessibilityBusEnabled(); }
};

}  // namespace

PKWAccessibilityPort &PKWSystemAccessibility()
{
    static AtSpiAccessibility accessibility;
    return accessibility;
}
