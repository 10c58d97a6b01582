// SPDX-License-Identifier: MIT
// Opening a file in the desktop's application for it.
#pragma once

#include <QString>

// Opens a file in the program the desktop uses for it (for a text file, the user's editor).
class PKWFileOpenerPort {
public:
    virtual ~PKWFileOpenerPort() = default;
    // False when nothing could be started for it.
    virtual bool openFile(const QString &path) = 0;
};

// The real opener: the desktop's default application for the file's type.
PKWFileOpenerPort &PKWSystemFileOpener();
