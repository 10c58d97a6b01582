// SPDX-License-Identifier: MIT
#include "platform/Version.h"

#include "platform/BuildConfig.h"

namespace {

// Answers the version string fixed at build time, through one static instance that lives until the
// program exits.
class BuildVersion final : public PKWVersionPort {
public:
    std::optional<QString> shortVersionString() const override
    {
        return QString::fromLatin1(PEEKWELL_VERSION);
    }
};

}  // namespace

PKWVersionPort &PKWBuildVersion()
{
    static BuildVersion version;
    return version;
}
