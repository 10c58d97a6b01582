// SPDX-License-Identifier: MIT
// The program's short version string, as shown in the start-up line and the status menu.
#pragma once

#include <QString>
#include <optional>

class PKWVersionPort {
public:
    virtual ~PKWVersionPort() = default;
    // The version, or nothing when the build does not say.
    virtual std::optional<QString> shortVersionString() const = 0;
};

// The version of this build (the project version in CMakeLists.txt).
PKWVersionPort &PKWBuildVersion();
