// SPDX-License-Identifier: MIT
// Every outside service the program's own logic calls, in one bundle. A default bundle holds
// the real implementations (platform/linux/); tests replace single members with fakes.
#pragma once

#include "platform/Log.h"
#include "platform/Version.h"

#include <QString>

struct PKWPorts {
    PKWLogPort *log = &PKWSystemLog();
    PKWVersionPort *version = &PKWBuildVersion();
    // The document converter to run; empty means the program's own, wherever it is installed.
    QString textutilPath;
};
