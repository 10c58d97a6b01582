// SPDX-License-Identifier: MIT
// The file-manager port on Linux: the selection read and set through the accessibility bus
// (platform/linux/AtspiFileManager.h), and a running file manager raised through the process
// list (on X11).
//
// readSelection() and select(path) answer what these two scripts of the file manager's own
// scripting would, the second with the path in place of its "%@":
//
//     tell application "Finder"
//       try
//         set sel to selection as list
//         if (count of sel) is 0 then return ""
//         return POSIX path of ((item 1 of sel) as alias)
//       on error
//         return ""
//       end try
//     end tell
//
//     tell application "Finder"
//       try
//         set selection to {(POSIX file "%@") as alias}
//       end try
//     end tell
//
// The texts are the description of the answers only: nothing here carries or reads them.
#pragma once

#include "platform/FileManager.h"
#include "platform/linux/AtspiFileManager.h"
#include "platform/linux/X11ProcessList.h"

#include <memory>

class PKWDesktopFileManager final : public PKWFileManagerPort {
public:
    // raise() walks processes (the X display's by default).
    explicit PKWDesktopFileManager(
        std::unique_ptr<PKWProcessList> processes = PKWMakeX11ProcessList());

    PKWSelectionReading readSelection() override;
    bool selectionReachable(const PKWFrontApplication &front) override;
    bool select(const QString &path) override;
    bool raise() override;
    bool isFileManager(const PKWFrontApplication &front) const override;

private:
    std::unique_ptr<PKWProcessList> _processes;
    PKWAtspiFileManager _atspi;
};
