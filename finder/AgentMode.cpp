// SPDX-License-Identifier: MIT
// Agent mode: the keyboard watch, the front-application tracking and the status item.
#include "app/AppDelegate.h"

void PKWAppDelegate::enterAgentMode()
{
    _agentMode = true;
    // The keyboard watch and the front-application poll are not built yet:
    // in agent mode the program so far only answers open-document requests.
    setUpStatusItem();
}
