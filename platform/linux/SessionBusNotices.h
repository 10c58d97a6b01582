// SPDX-License-Identifier: MIT
// Desktop notices over org.freedesktop.Notifications: the real port, and one on a bus of the
// caller's choosing (tests run it on a private bus).
#pragma once

#include "platform/Notices.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

inline constexpr const char kPKWNotificationsService[] = "org.freedesktop.Notifications";
inline constexpr const char kPKWNotificationsPath[] = "/org/freedesktop/Notifications";

// The bus is asked for at each notice; a connection that is not connected shows nothing.
std::unique_ptr<PKWNoticePort> PKWMakeSessionBusNotices(std::function<QDBusConnection()> bus);
