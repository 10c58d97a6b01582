// SPDX-License-Identifier: MIT
#include "app/UserSettings.h"

#include "platform/Settings.h"

// Builds the ports around the user's settings and opens the settings file on request.
PKWPorts PKWPortsWithUserSettings()
{
    PKWPorts ports;
    // The default ports must exist first, since reading the file needs their log.
    ports.settings = PKWReadSettingsFile(PKWSettingsFilePath(), *ports.log);
    return ports;
}

bool PKWOpenSettingsFile(const PKWPorts &ports, const QString &path)
{
    // Opening is tried only after creation succeeds; either failure ends in the same log line.
    if (!PKWCreateSettingsFile(path) || !ports.fileOpener->openFile(path)) {
        ports.log->writeLine(
            PKWFormatLogLine("Peekwell: 設定ファイルを開けませんでした: %@", path));
        return false;
    }
    return true;
}
