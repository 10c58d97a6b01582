// SPDX-License-Identifier: MIT
// Every outside service the program's own logic calls, in one bundle. A default bundle holds
// the real implementations (platform/linux/); tests replace single members with fakes.
#pragma once

#include "platform/Accessibility.h"
#include "platform/ActiveWindow.h"
#include "platform/Alert.h"
#include "platform/Beep.h"
#include "platform/FocusedField.h"
#include "platform/FrontSwitch.h"
#include "platform/KeyboardTap.h"
#include "platform/Log.h"
#include "platform/PreviewerRequests.h"
#include "platform/ProcessManager.h"
#include "platform/Script.h"
#include "platform/Version.h"
#include "platform/Workspace.h"

#include <QString>

struct PKWPorts {
    PKWLogPort *log = &PKWSystemLog();
    PKWVersionPort *version = &PKWBuildVersion();
    PKWAlertPort *alert = &PKWSystemAlert();
    PKWScriptPort *script = &PKWSystemScripting();
    PKWProcessManagerPort *processManager = &PKWSystemProcessManager();
    PKWWorkspacePort *workspace = &PKWSystemWorkspace();
    PKWBeepPort *beep = &PKWSystemBeep();
    PKWKeyboardTapPort *keyboardTap = &PKWSystemKeyboardTap();
    PKWFrontSwitchPort *frontSwitch = &PKWSystemFrontSwitch();
    PKWAccessibilityPort *accessibility = &PKWSystemAccessibility();
    PKWFocusedFieldPort *focusedField = &PKWSystemFocusedField();
    PKWActiveWindowPort *activeWindow = &PKWSystemActiveWindow();
    PKWPreviewerRequestsPort *previewerRequests = &PKWSystemPreviewerRequests();
    // The document converter to run; empty means the program's own, wherever it is installed.
    QString textutilPath;
};
