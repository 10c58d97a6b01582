// SPDX-License-Identifier: MIT
// Every outside service the program's own logic calls, in one bundle. A default bundle holds
// the real implementations (platform/linux/); tests replace single members with fakes.
#pragma once

#include "platform/Accessibility.h"
#include "platform/ActiveWindow.h"
#include "platform/AgentName.h"
#include "platform/Alert.h"
#include "platform/Beep.h"
#include "platform/DefaultApplication.h"
#include "platform/FileManager.h"
#include "platform/FileOpener.h"
#include "platform/FocusedField.h"
#include "platform/FrontApplication.h"
#include "platform/KeyWatch.h"
#include "platform/Log.h"
#include "platform/Notices.h"
#include "platform/PreviewerRequests.h"
#include "platform/Settings.h"
#include "platform/Version.h"
#include "platform/WindowActivation.h"

#include <QString>

struct PKWPorts {
    PKWLogPort *log = &PKWSystemLog();
    PKWVersionPort *version = &PKWBuildVersion();
    PKWAlertPort *alert = &PKWSystemAlert();
    PKWFileManagerPort *fileManager = &PKWSystemFileManager();
    PKWBeepPort *beep = &PKWSystemBeep();
    PKWKeyWatchPort *keyWatch = &PKWSystemKeyWatch();
    PKWFrontApplicationPort *frontApplication = &PKWSystemFrontApplication();
    PKWAccessibilityPort *accessibility = &PKWSystemAccessibility();
    PKWFocusedFieldPort *focusedField = &PKWSystemFocusedField();
    PKWActiveWindowPort *activeWindow = &PKWSystemActiveWindow();
    PKWPreviewerRequestsPort *previewerRequests = &PKWSystemPreviewerRequests();
    PKWAgentNamePort *agentName = &PKWSystemAgentName();
    PKWNoticePort *notices = &PKWSystemNotices();
    PKWFileOpenerPort *fileOpener = &PKWSystemFileOpener();
    PKWDefaultApplicationPort *defaultApplication = &PKWSystemDefaultApplication();
    PKWWindowActivationPort *windowActivation = &PKWSystemWindowActivation();
    // The document converter to run; empty means the program's own, wherever it is installed.
    QString textutilPath;
    // The user's settings; the defaults unless the program read the settings file into them.
    PKWSettings settings;
};
