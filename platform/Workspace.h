// SPDX-License-Identifier: MIT
// The desktop as a whole: launching applications by name.
#pragma once

#include <QHash>
#include <QString>

class PKWWorkspacePort {
public:
    virtual ~PKWWorkspacePort() = default;
    // Starts the application of that name, detached; true when it was started.
    virtual bool launchApplication(const QString &appName) = 0;
    // The application of the active window: "NSApplicationName" and, where known,
    // "NSApplicationBundleIdentifier". Empty when no window is active or the desktop cannot tell
    // (the default, for desktops and fakes that never report one).
    virtual QHash<QString, QString> activeApplication() { return {}; }
};

// The real desktop: "Finder" starts the default file manager (the desktop entry for
// inode/directory); any other name starts nothing.
PKWWorkspacePort &PKWSystemWorkspace();
