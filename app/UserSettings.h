// SPDX-License-Identifier: MIT
// The user's settings file at start and from the status item's menu.
#pragma once

#include "platform/Ports.h"

#include <QString>

// The real ports, with the settings read from the user's settings file (PKWSettingsFilePath);
// each value the file gets wrong wrote its line to the ports' log.
PKWPorts PKWPortsWithUserSettings();

// Opens the settings file at path through the ports' file opener, first making it, with every
// key's default commented out, when there is none. False, with one log line, when it could not
// be made or opened.
bool PKWOpenSettingsFile(const PKWPorts &ports, const QString &path);
