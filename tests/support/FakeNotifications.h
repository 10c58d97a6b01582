// SPDX-License-Identifier: MIT
// A desktop notification service of the test's own: it takes org.freedesktop.Notifications on a
// bus and records each Notify call, answering each with a new id.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class PKWFakeNotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
    };

    // Serves on bus; registered() says whether the name and the object were taken.
    explicit PKWFakeNotificationService(QDBusConnection bus);
    ~PKWFakeNotificationService() override;
    bool registered() const { return _registered; }

    std::vector<Call> calls;

public Q_SLOTS:
    // Notify as notification services take it; the answer is the notice's id: the one it
    // replaces, else a new one (never 0).
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);

private:
    QDBusConnection _bus;
    bool _registered = false;
    uint _lastId = 0;
};
