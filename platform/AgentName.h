// SPDX-License-Identifier: MIT
// The session-bus name that says the agent runs: one agent per session. The first agent takes
// it and keeps it until it ends; a later one finds it taken and leaves the session to the first.
#pragma once

// The agent's own name, beside the application id that viewers hold too.
inline constexpr const char kPKWAgentBusName[] = "io.peekwell.Peekwell.Agent";

enum class PKWAgentNameClaim {
    taken,          // the name is this program's now
    heldElsewhere,  // another agent holds it
    noBus,          // no session bus: nothing tells agents apart
};

class PKWAgentNamePort {
public:
    virtual ~PKWAgentNamePort() = default;
    // Asks for the agent's name once, never queueing and never taking it over.
    virtual PKWAgentNameClaim claimAgentName() = 0;
};

// The real name, on the session bus.
PKWAgentNamePort &PKWSystemAgentName();
