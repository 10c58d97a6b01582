// SPDX-License-Identifier: MIT
// "Start at login": the user's autostart entry for the agent, in the desktop's autostart
// folder ($XDG_CONFIG_HOME/autostart), written and removed at the user's word.
#pragma once

#include <QString>

// The user's autostart folder: autostart/ in the user's configuration folder.
QString PKWUserAutostartFolder();

class PKWLoginStart {
public:
    // The entry for program (its absolute path) in autostartFolder.
    PKWLoginStart(QString autostartFolder, QString program);

    // The entry's full path: io.peekwell.Peekwell-agent.desktop in the folder.
    QString entryPath() const;
    // True when the entry is there and not turned off (Hidden=true, or GNOME's
    // X-GNOME-Autostart-enabled=false, which session settings write).
    bool enabled() const;
    // Writes the entry (making the folder where there is none) or removes it. False when that
    // could not be done; the entry is then as it was.
    [[nodiscard]] bool setEnabled(bool enabled) const;

    // The entry's text: the agent of program, started at login where program still exists.
    static QString entryText(const QString &program);

private:
    QString _folder;
    QString _program;
};
