// SPDX-License-Identifier: MIT
// The agent's name on a session bus: the real port, and one on a bus of the caller's choosing
// (tests run it on a private bus).
#pragma once

#include "platform/AgentName.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

// The bus is asked for at the claim; a connection that is not connected means no bus.
std::unique_ptr<PKWAgentNamePort> PKWMakeSessionBusAgentName(std::function<QDBusConnection()> bus);
