// SPDX-License-Identifier: MIT
// What GTK 4 applications (Nautilus) need beyond the bus walk. GTK 4 (4.8) reports "showing" on
// windows only, so "visible" stands for showing; it names a widget without a label after its
// type ("NautilusGridCell"), so an item's name is the text of its first label; it answers
// nothing for a text "to the end"; its column view is a tree table holding its header row and
// the list of rows; and it tells no tab's view from another's (all visible, all the same size),
// so the view that shows the window's folder is told by its items.
#pragma once

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiWalk.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// True when the application's toolkit is GTK 4.
bool PKWIsGtk4Application(PKWAtspiBus &bus, const PKWAtspiObject &application);

// True when the state says the object shows: showing, or visible in a GTK 4 application.
bool PKWShows(const PKWAtspiStates &state, bool gtk4);

// The whole text of a Text object, asked by its length when the text "to the end" reads empty.
// Nothing when the object has no text.
std::optional<QString> PKWWholeText(PKWAtspiBus &bus, const PKWAtspiObject &object);

// The text of the first label inside a GTK 4 item, depth first in child order (the name's: the
// size and the date come after it in a list row); empty when there is none.
QString PKWGtk4ItemLabel(PKWAtspiBus &bus, const PKWAtspiObject &item,
                         const PKWAtspiDeadline &deadline);

// True for GTK 4's column view, a view that holds views: its insides are walked.
bool PKWIsGtk4ColumnView(std::uint32_t role);

// The views like the chosen one, an element of views (as large, with the same interfaces), the
// chosen one first; empty when it has none.
std::vector<PKWAtspiObject> PKWGtk4TwinViews(const std::vector<PKWAtspiViewCandidate> &views,
                                             const PKWAtspiViewCandidate &chosen);

// Of twin views, the one whose first items lie in the folder, else the first that holds no
// items; nothing when neither is there.
std::optional<PKWAtspiObject> PKWGtk4TwinShowingFolder(PKWAtspiBus &bus,
                                                       const std::vector<PKWAtspiObject> &twins,
                                                       const QString &folder,
                                                       const PKWAtspiDeadline &deadline);
