// SPDX-License-Identifier: MIT
#include "platform/Script.h"

namespace {

// A script that never compiles: there is no way yet to carry a script to the file manager.
class UncompilableScript final : public PKWScript {
public:
    bool compileAndReturnError() override { return false; }
    std::optional<QString> executeAndReturnError() override { return std::nullopt; }
};

class SystemScripting final : public PKWScriptPort {
public:
    std::unique_ptr<PKWScript> initWithSource(const QString &) override
    {
        return std::make_unique<UncompilableScript>();
    }
};

}  // namespace

PKWScriptPort &PKWSystemScripting()
{
    static SystemScripting scripting;
    return scripting;
}
