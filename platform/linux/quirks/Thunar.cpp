// SPDX-License-Identifier: MIT
#include "platform/linux/quirks/Thunar.h"

#include "platform/linux/SelectionReaders.h"

#include <algorithm>

bool PKWPaneExposesNoItems(const std::vector<int> &paneTreePath,
                           const std::vector<PKWAtspiViewCandidate> &views)
{
    return std::none_of(views.begin(), views.end(), [&](const PKWAtspiViewCandidate &view) {
        // The path must be strictly longer, so the pane itself does not count, and std::equal
        // stays within it. For a pane at {0, 2}, {0, 2, 1} lies inside and {0, 3, 1} does not.
        return view.treePath.size() > paneTreePath.size() &&
               std::equal(paneTreePath.begin(), paneTreePath.end(), view.treePath.begin());
    });
}

QString PKWSelectedNameFromStatusBar(PKWAtspiBus &bus, const PKWAtspiObject &statusBar)
{
    return PKWSelectedNameFromStatusText(bus.name(statusBar)).value_or(QString());
}
