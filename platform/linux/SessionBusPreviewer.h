// SPDX-License-Identifier: MIT
// The previewer requests answered on a session bus: the real port, and one on a bus of the
// caller's choosing (tests run it on a private bus).
#pragma once

#include "platform/PreviewerRequests.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

// The bus is asked for when answering starts; a connection that is not connected means no
// bus, and nothing is answered.
std::unique_ptr<PKWPreviewerRequestsPort> PKWMakeSessionBusPreviewer(
    std::function<QDBusConnection()> bus);
