// SPDX-License-Identifier: MIT
#include "support/FakeNotifications.h"

namespace {

// Stands in for the desktop's notification service: while the object lives, Notify calls arriving
// over the bus are kept in calls for a test to read.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

PKWFakeNotificationService::PKWFakeNotificationService(QDBusConnection bus) : _bus(std::move(bus))
{
    // The object is exported before the name is taken, so whoever finds the name finds the object
    // too.
    _registered = _bus.isConnected() &&
                  _bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  _bus.registerService(kName);
}

PKWFakeNotificationService::~PKWFakeNotificationService()
{
    if (_bus.isConnected()) {
        _bus.unregisterService(kName);
        _bus.unregisterObject(kPath);
    }
}

uint PKWFakeNotificationService::Notify(const QString &appName, uint replacesId,
                                        const QString & /*appIcon*/, const QString &summary,
                                        const QString &body, const QStringList & /*actions*/,
                                        const QVariantMap & /*hints*/, int /*expireTimeout*/)
{
    calls.push_back({appName, replacesId, summary, body});
    // Calls replacing 0, 0 and 1 are answered 1, 2 and 1; a replacement leaves the counter alone.
    return replacesId != 0 ? replacesId : ++_lastId;
}
