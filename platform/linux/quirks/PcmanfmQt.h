// SPDX-License-Identifier: MIT
// What PCManFM-Qt needs beyond the bus walk. Its views sit in Qt's stacked widgets, layered
// panes that hold the showing page; and its path bar's buttons are checkable tool buttons, which
// Qt 5 reports as check boxes, not as toggle buttons like GTK's path bars.
#pragma once

#include "platform/linux/AtspiBus.h"

#include <cstdint>

// True for a path bar's button: a toggle button (GTK) or a check box (Qt 5).
bool PKWIsPathBarButton(std::uint32_t role);

// True for a layered pane that is a stack of a page or two, not a whole icon view: its insides
// are walked.
bool PKWIsStackOfPages(PKWAtspiBus &bus, std::uint32_t role, const PKWAtspiObject &object);
