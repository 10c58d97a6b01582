// SPDX-License-Identifier: MIT
// What Dolphin needs beyond the bus walk. Its views list their items as cells but take no
// selection over the accessibility bus, and answer no selected rows (their rows are a grid's):
// the selected item is the first selected cell, and a file is selected through the main
// window's own interface on the session bus. Its location bar (KDE's: an edit-mode toggle, then
// a push button per folder from the place the folder lies in) names the folder when neither the
// title nor an entry does; the main window says which of the folders it could name it shows.
#pragma once

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiWalk.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Dolphin's object for one of its main windows on the session bus.
struct PKWDolphinWindow {
    QString service;
    QString path;
};

// True for the process name of Dolphin.
bool PKWIsDolphin(const QString &processName);

// The main window object of the X window of that process, title and geometry: the only one,
// else the one titled and lying like it. Nothing when none answers or several match alike.
std::optional<PKWDolphinWindow> PKWFindDolphinWindow(std::uint32_t pid, const QString &windowTitle,
                                                     const std::optional<QRect> &windowGeometry);

// The folder the first of KDE's location bars (nearest to the view first) that names exactly
// one, with the window's title, its places and, where it can be asked, the main window.
std::optional<QString> PKWFolderFromKdeLocationBars(PKWAtspiBus &bus,
                                                    const std::vector<PKWAtspiObject> &bars,
                                                    const QString &windowTitle,
                                                    const std::optional<PKWDolphinWindow> &window);

// The first selected child of a view whose children are its items, and its index.
std::optional<std::pair<PKWAtspiObject, int>> PKWDolphinFirstSelectedItem(
    PKWAtspiBus &bus, const PKWAtspiObject &view, const PKWAtspiDeadline &deadline);

// Selects the item at itemPath (no trailing slash) alone, in the window's view on its folder.
// Only an item the view lists: Dolphin opens a new tab on a file its views do not show (yet,
// while the folder loads).
bool PKWDolphinSelectItem(PKWAtspiBus &bus, const PKWAtspiObject &view,
                          const std::optional<PKWDolphinWindow> &window, const QString &itemPath,
                          const PKWAtspiDeadline &deadline);
