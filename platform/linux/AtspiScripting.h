// SPDX-License-Identifier: MIT
// The script port on Linux: the program's two scripts, carried to the desktop's file manager
// through the accessibility bus. Other sources do not compile.
#pragma once

#include "platform/Script.h"

#include <QString>

#include <memory>
#include <optional>

// The path a selection-setting script names, its escaping undone; nothing when source is not
// one (another text, or a quote or backslash the escaping could not have written).
std::optional<QString> PKWPathOfSelectionSettingScript(const QString &source);

// A script port with a reader of its own (an empty cache), for tests and measurements.
// PKWSystemScripting() answers the program's one long-lived instance.
std::unique_ptr<PKWScriptPort> PKWMakeAtspiScripting();
