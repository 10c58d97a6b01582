// SPDX-License-Identifier: MIT
// The front file manager window seen through the accessibility bus: the path of its view's first
// selected item, and selecting a file in that view. "Front" is the topmost window, in the window
// manager's stacking order, of a known file manager (platform/linux/FileManagerIdentity.h), so the
// selection can be set while another window (the preview) is active.
//
// The view is a showing table, tree table, list, tree or layered pane with the Selection or
// Table interface: the focused one when it is a sizeable part of the window, else the largest.
// The folder it shows comes from the window's title when that is a full path, else from a
// location entry holding one, else from a path bar's buttons, else from KDE's location bar (a
// run of push buttons, the first named after a place). Each window's view and folder widgets are
// found once and kept, and checked to be still showing before every use; GTK 4's and Dolphin's
// windows, whose views do not say when they stop showing, are looked at afresh each time.
//
// Dolphin's views take no selection over the accessibility bus: there the file is selected
// through Dolphin's own interface on the session bus, in the window's view that shows its folder.
//
// What the widgets' texts say is read by platform/linux/SelectionReaders.h, included here for
// the callers of those readers; what each file manager needs beyond the walk is in its own file
// in platform/linux/quirks/.
#pragma once

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiWalk.h"
#include "platform/linux/SelectionReaders.h"
#include "platform/linux/X11Windows.h"
#include "platform/linux/quirks/Dolphin.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class PKWAtspiFileManager {
public:
    // The full path of the first selected item of the front file manager window (in the view's
    // order; a folder's path ends in "/"), or the empty text when nothing usable is selected.
    // Nothing when no file manager window or no accessibility bus answers.
    std::optional<QString> selectionPath();

    // Selects the file at path, alone, in the front file manager window's view, when the view
    // shows its folder. True when the file manager took the selection.
    bool selectPath(const QString &path);

    // Whether the windows of the process pid can be asked for their selection: the
    // accessibility bus is there (connected to first when needed) and the process has an
    // application on it; of pid 0 (not known) only the first can be told. A process found
    // there is not looked for again on the same connection until forgetApplications().
    bool reachable(std::uint32_t pid);
    void forgetApplications() { _processesWithApplication.clear(); }

private:
    struct WindowView {
        xcb_window_t window = XCB_NONE;
        std::uint32_t pid = 0;
        PKWAtspiObject frame;
        PKWAtspiObject view;
        PKWAtspiObject viewParent;
        bool viewHasSelection = false;  // Selection interface; else the Table interface only
        bool viewHasTable = false;
        std::vector<PKWAtspiObject> entries;  // nearest to the view first
        // Parents of toggle-button runs with one checked, nearest to the view first: the path
        // bar is one of them (status bars and tool bars have such runs too).
        std::vector<PKWAtspiObject> pathBars;
        // Parents of push-button runs that follow a check box (KDE's location bar: its edit-mode
        // toggle, then a button per folder), nearest to the view first.
        std::vector<PKWAtspiObject> breadcrumbs;
        PKWAtspiObject statusBar;
        // The view is a directory pane that exposes no items: its status bar names the one
        // selected item, and nothing can be selected in it.
        bool itemsUnknown = false;
        // Another frame matched the window as well as this one.
        bool frameAmbiguous = false;
        // A GTK 4 application: "visible" stands for showing, items are named by their labels.
        bool gtk4 = false;
        // Like views the window holds (its tabs'), the chosen one among them, when several.
        std::vector<PKWAtspiObject> twinViews;
        QString fileManagerName;  // the process name
        // Dolphin's object for the window on the session bus (its main window), when found.
        std::optional<PKWDolphinWindow> dolphinWindow;
    };

    // Connects to the bus when needed; a new connection voids the windows' views and the
    // applications found on the one before.
    bool connectBus();
    // The file manager's window in front: on X11 the topmost by the window manager's
    // stacking; on Wayland from the accessibility bus.
    std::optional<PKWX11WindowInfo> frontFileManagerWindow();
    std::optional<PKWX11WindowInfo> frontFileManagerWindowOnBus();
    // The window's view, from the cache when it still shows, else found afresh.
    WindowView *viewOf(const PKWX11WindowInfo &window);
    bool stillShowing(const WindowView &view);
    std::optional<WindowView> findView(const PKWX11WindowInfo &window);
    // The accessible application of the process, null when it has none on the bus.
    PKWAtspiObject applicationOf(std::uint32_t pid);
    PKWAtspiObject frameOf(const PKWAtspiObject &application, const PKWX11WindowInfo &window,
                           bool &ambiguous);
    std::optional<QString> folderOf(const WindowView &view, const PKWX11WindowInfo &window);
    std::optional<QString> folderFromPathBar(const PKWAtspiObject &pathBar, const QString &home);
    // Of the like views, the one whose first items lie in the window's folder becomes the view.
    void pickTwinShowingFolder(WindowView &view, const PKWX11WindowInfo &window);
    // The name an item shows: its name, else its first named child's, else its text; in GTK 4,
    // the text of its first label.
    QString itemName(const WindowView &view, const PKWAtspiObject &item);
    // The selected item first in the view's order, and its row or child index.
    std::optional<std::pair<PKWAtspiObject, int>> firstSelected(const WindowView &view);
    // Through the Selection interface: the selected child first in its parent, and its index.
    std::optional<std::pair<PKWAtspiObject, int>> firstSelectedChild(const WindowView &view);
    // Through the Table interface: the first cell of the first selected row, and the row; in
    // Dolphin's views, which answer no rows, the first selected cell and its index.
    std::optional<std::pair<PKWAtspiObject, int>> firstSelectedRow(const WindowView &view);
    std::optional<int> findItemNamed(const WindowView &view, const QString &name, int near);
    bool selectItem(const WindowView &view, int index);
    // True or false when the view answered; nothing when it went away meanwhile.
    std::optional<bool> selectInView(const WindowView &view, const PKWX11WindowInfo &window,
                                     const QString &path);
    bool showItemsInSameWindow(const WindowView &view, const QString &path);

    PKWAtspiBus _bus;
    // The connection _cache and _processesWithApplication were learnt on.
    std::uint64_t _cacheConnection = 0;
    PKWX11Windows _windows;
    // On Wayland: the file manager's top-level window last found active on the bus.
    PKWAtspiObject _busFrontFrame;
    std::vector<WindowView> _cache;
    std::vector<std::uint32_t> _processesWithApplication;
    PKWAtspiDeadline _deadline;
};
