// SPDX-License-Identifier: MIT
// What Thunar needs beyond the bus walk. Its icon and compact views (Thunar 4.18) expose no
// items on the bus: the window shows a directory pane with no view inside (its side pane's list
// is no view of the folder). There only what the status bar says about the selection can be
// known, and nothing can be selected.
#pragma once

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiWalk.h"

#include <QString>

#include <vector>

// True when none of the views lies inside the directory pane at paneTreePath.
bool PKWPaneExposesNoItems(const std::vector<int> &paneTreePath,
                           const std::vector<PKWAtspiViewCandidate> &views);

// The name of the one selected item the status bar names; empty for any other text.
QString PKWSelectedNameFromStatusBar(PKWAtspiBus &bus, const PKWAtspiObject &statusBar);
