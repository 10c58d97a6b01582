// SPDX-License-Identifier: MIT
// Opening a file in the desktop's default application for its type.
#pragma once

#include <QString>

class PKWDefaultApplicationPort {
public:
    virtual ~PKWDefaultApplicationPort() = default;
    // Starts the default application for the file at path with that file, and does not wait
    // for it. Never starts this program: when the default for the file's type is this
    // program's own, nothing is started. False when nothing was started (no default, ours, or
    // it could not be started).
    virtual bool openInDefaultApplication(const QString &path) = 0;
};

// The real one: the freedesktop.org MIME applications' default (platform/linux/).
PKWDefaultApplicationPort &PKWSystemDefaultApplication();
