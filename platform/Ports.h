// SPDX-License-Identifier: MIT
// Every outside service the program's own logic calls, in one bundle. A default bundle holds
// the real implementations (platform/linux/); tests replace single members with fakes.
#pragma once

#include "platform/Log.h"
#include "platform/Version.h"

struct PKWPorts {
    PKWLogPort *log = &PKWSystemLog();
    PKWVersionPort *version = &PKWBuildVersion();
};
