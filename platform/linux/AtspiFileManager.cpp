// SPDX-License-Identifier: MIT
#include "platform/linux/AtspiFileManager.h"

#include "platform/linux/FileManagerIdentity.h"
#include "platform/linux/SelectionReaders.h"
#include "platform/linux/SessionType.h"
#include "platform/linux/quirks/Dolphin.h"
#include "platform/linux/quirks/Gtk4.h"
#include "platform/linux/quirks/PcmanfmQt.h"
#include "platform/linux/quirks/Thunar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace {

// A window holds no more accessible objects than this worth walking.
constexpr int kMostObjectsWalked = 4000;
constexpr int kDeepestLevel = 40;
// The selected items compared for the first in the view's order.
constexpr int kMostSelectedCompared = 64;
// Items probed per round when looking an item up by name.
constexpr int kProbeBatch = 32;
// Windows whose view is kept.
constexpr std::size_t kMostCachedWindows = 16;

bool isView(std::uint32_t role)
{
    return role == kPKWAtspiRoleTable || role == kPKWAtspiRoleTreeTable ||
           role == kPKWAtspiRoleList || role == kPKWAtspiRoleTree ||
           role == kPKWAtspiRoleLayeredPane;
}

bool isEntry(std::uint32_t role)
{
    return role == kPKWAtspiRoleText || role == kPKWAtspiRoleEntry;
}

// Roles whose insides hold neither views nor folder widgets.
bool isLeafForWalk(std::uint32_t role)
{
    return role == kPKWAtspiRoleMenuBar || role == kPKWAtspiRoleMenu ||
           role == kPKWAtspiRolePopupMenu || role == kPKWAtspiRoleScrollBar ||
           role == kPKWAtspiRolePushButton || role == kPKWAtspiRoleToggleButton ||
           role == kPKWAtspiRoleRadioButton || isView(role) || isEntry(role);
}

std::size_t commonPrefix(const std::vector<int> &a, const std::vector<int> &b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Only the tests' stand-in file manager (it runs as "Finder") reuses its window for ShowItems;
// the others open a new window on each call.
bool reusesWindowForShowItems(const QString &fileManager)
{
    return fileManager == QStringLiteral("Finder");
}

// One object met in the walk of a frame's tree.
struct WalkNode {
    PKWAtspiObject object;
    std::vector<int> treePath;  // the child indexes from the frame down to it
    PKWAtspiObject parent;
    // Every container above it shows. Dolphin's views (graphics items, not widgets) say
    // they show in every tab, and a view it replaced stays in the tree: their widgets tell.
    bool withinShown = true;
};

struct StatedNode {
    WalkNode node;
    PKWAtspiStates states;
};

// Toggle buttons by parent: a path bar is a run of them, one checked.
struct ButtonGroup {
    std::vector<int> parentPath;
    PKWAtspiObject parent;
    std::vector<StatedNode> buttons;
};

// Parents of push buttons and check boxes, and whether each kind is there: KDE's location
// bar holds both.
struct CrumbGroup {
    std::vector<int> parentPath;
    PKWAtspiObject parent;
    bool pushButton = false;
    bool checkBox = false;
};

// What the walk of a frame's tree met that may be the view or name its folder, in walk order.
struct WalkFindings {
    std::vector<StatedNode> views;
    std::vector<WalkNode> entries;
    std::vector<WalkNode> directoryPanes;
    std::vector<ButtonGroup> buttonGroups;
    std::vector<CrumbGroup> crumbGroups;
    PKWAtspiObject statusBar;  // the first showing one
};

// The group of the node's parent among groups, added when new.
template <typename Group>
Group &groupOfParent(std::vector<Group> &groups, const WalkNode &node)
{
    const std::vector<int> parentPath(node.treePath.begin(), node.treePath.end() - 1);
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const Group &group) {
        return group.parentPath == parentPath;
    });
    if (found != groups.end()) {
        return *found;
    }
    Group added;
    added.parentPath = parentPath;
    added.parent = node.parent;
    groups.push_back(std::move(added));
    return groups.back();
}

// Walks a frame's tree level by level, asking each level's roles, states and children at once,
// within the bounds of objects, depth and time.
class FrameWalk {
public:
    FrameWalk(PKWAtspiBus &bus, const PKWAtspiDeadline &deadline, bool gtk4)
        : _bus(bus), _deadline(deadline), _gtk4(gtk4)
    {
    }

    WalkFindings run(const PKWAtspiObject &frame)
    {
        std::vector<WalkNode> level{{frame, {}, {}}};
        for (int depth = 0; depth < kDeepestLevel && !level.empty() && !_deadline.passed();
             ++depth) {
            level = walkLevel(level, depth);
        }
        return std::move(_found);
    }

private:
    // Notes each node of the level and answers the children of those to be looked into.
    std::vector<WalkNode> walkLevel(const std::vector<WalkNode> &level, int depth);
    // Notes what the node may be; true when its children are to be walked.
    bool note(const WalkNode &node, std::uint32_t role, const PKWAtspiStates &state, int depth);
    void noteButton(const WalkNode &node, std::uint32_t role, const PKWAtspiStates &state);
    std::vector<WalkNode> childrenOf(const std::vector<WalkNode> &containers,
                                     std::vector<PKWAtspiPending> &childLists);

    PKWAtspiBus &_bus;
    const PKWAtspiDeadline &_deadline;
    const bool _gtk4;
    int _walked = 0;
    WalkFindings _found;
};

std::vector<WalkNode> FrameWalk::walkLevel(const std::vector<WalkNode> &level, int depth)
{
    std::vector<PKWAtspiPending> roles;
    std::vector<PKWAtspiPending> states;
    for (const WalkNode &node : level) {
        roles.push_back(
            _bus.callAsync(node.object, kPKWAtspiAccessible, QStringLiteral("GetRole")));
        states.push_back(
            _bus.callAsync(node.object, kPKWAtspiAccessible, QStringLiteral("GetState")));
    }
    std::vector<WalkNode> containers;
    std::vector<PKWAtspiPending> childLists;
    for (std::size_t i = 0; i < level.size(); ++i) {
        const QVariant roleValue = roles[i].wait();
        const std::optional<PKWAtspiStates> state = PKWAtspiBus::statesFrom(states[i].wait());
        if (!roleValue.isValid() || !state || state->has(kPKWAtspiStateDefunct)) {
            continue;
        }
        if (note(level[i], roleValue.toUInt(), *state, depth)) {
            containers.push_back(level[i]);
            containers.back().withinShown = level[i].withinShown && PKWShows(*state, _gtk4);
            childLists.push_back(_bus.callAsync(level[i].object, kPKWAtspiAccessible,
                                                QStringLiteral("GetChildren")));
        }
    }
    return childrenOf(containers, childLists);
}

bool FrameWalk::note(const WalkNode &node, std::uint32_t role, const PKWAtspiStates &state,
                     int depth)
{
    const bool shown = PKWShows(state, _gtk4);
    if (isView(role) && shown && node.withinShown) {
        _found.views.push_back({node, state});
    } else if (isEntry(role) && state.has(kPKWAtspiStateEditable)) {
        _found.entries.push_back(node);
    } else if (role == kPKWAtspiRoleDirectoryPane && shown) {
        _found.directoryPanes.push_back(node);
    } else if (role == kPKWAtspiRoleStatusBar && shown && _found.statusBar.isNull()) {
        _found.statusBar = node.object;
    }
    if (!node.treePath.empty()) {
        noteButton(node, role, state);
    }
    // Stacked widgets and GTK 4's column view are looked into though they are views.
    const bool stack = PKWIsStackOfPages(_bus, role, node.object);
    const bool columnView = _gtk4 && PKWIsGtk4ColumnView(role);
    return !isLeafForWalk(role) || depth == 0 || stack || columnView;
}

void FrameWalk::noteButton(const WalkNode &node, std::uint32_t role, const PKWAtspiStates &state)
{
    if (role == kPKWAtspiRolePushButton || role == kPKWAtspiRoleCheckBox) {
        CrumbGroup &group = groupOfParent(_found.crumbGroups, node);
        (role == kPKWAtspiRoleCheckBox ? group.checkBox : group.pushButton) = true;
    }
    if (PKWIsPathBarButton(role)) {
        groupOfParent(_found.buttonGroups, node).buttons.push_back({node, state});
    }
}

std::vector<WalkNode> FrameWalk::childrenOf(const std::vector<WalkNode> &containers,
                                            std::vector<PKWAtspiPending> &childLists)
{
    std::vector<WalkNode> next;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const std::vector<PKWAtspiObject> children = PKWAtspiBus::objectsFrom(childLists[i].wait());
        for (std::size_t c = 0; c < children.size() && _walked < kMostObjectsWalked;
             ++c, ++_walked) {
            WalkNode child{children[c], containers[i].treePath, containers[i].object,
                           containers[i].withinShown};
            child.treePath.push_back(static_cast<int>(c));
            next.push_back(std::move(child));
        }
    }
    return next;
}

// The views with a way to read their selection, with their sizes.
std::vector<PKWAtspiViewCandidate> usableViews(PKWAtspiBus &bus,
                                               const std::vector<StatedNode> &views)
{
    std::vector<PKWAtspiPending> interfaceLists;
    interfaceLists.reserve(views.size());
    for (const StatedNode &view : views) {
        interfaceLists.push_back(
            bus.callAsync(view.node.object, kPKWAtspiAccessible, QStringLiteral("GetInterfaces")));
    }
    std::vector<PKWAtspiViewCandidate> usable;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const QStringList interfaces = interfaceLists[i].wait().toStringList();
        if (interfaces.contains(kPKWAtspiSelection) || interfaces.contains(kPKWAtspiTable)) {
            const WalkNode &node = views[i].node;
            usable.push_back({node.object, node.parent, node.treePath, views[i].states, interfaces,
                              bus.area(node.object)});
        }
    }
    return usable;
}

// The focused pane of a split view, not a small side list that has the focus; else the largest.
const PKWAtspiViewCandidate &focusedOrLargest(const std::vector<PKWAtspiViewCandidate> &usable)
{
    const PKWAtspiViewCandidate &largest = *std::max_element(
        usable.begin(), usable.end(), [](const auto &a, const auto &b) { return a.area < b.area; });
    for (const PKWAtspiViewCandidate &candidate : usable) {
        if (candidate.states.has(kPKWAtspiStateFocused) && candidate.area * 4 >= largest.area) {
            return candidate;
        }
    }
    return largest;
}

// The objects ranked by how near they lie to the view (the longer the tree path they share
// with it, the nearer), nearest first, in walk order among equals.
std::vector<PKWAtspiObject> nearestFirst(std::vector<std::pair<std::size_t, PKWAtspiObject>> ranked)
{
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<PKWAtspiObject> objects;
    objects.reserve(ranked.size());
    for (const auto &entry : ranked) {
        objects.push_back(entry.second);
    }
    return objects;
}

// Path bars: the groups of toggle buttons with exactly one checked. Their buttons come and go
// as the window moves between folders, so only their parents are kept.
std::vector<std::pair<std::size_t, PKWAtspiObject>> rankedPathBars(
    const std::vector<ButtonGroup> &groups, const std::vector<int> &viewPath)
{
    std::vector<std::pair<std::size_t, PKWAtspiObject>> pathBars;
    for (const ButtonGroup &group : groups) {
        const auto checked =
            std::count_if(group.buttons.begin(), group.buttons.end(), [](const StatedNode &button) {
                return button.states.has(kPKWAtspiStateChecked) ||
                       button.states.has(kPKWAtspiStatePressed);
            });
        if (checked == 1) {
            pathBars.emplace_back(commonPrefix(group.parentPath, viewPath), group.parent);
        }
    }
    return pathBars;
}

// KDE's location bars: the groups of push buttons with a check box among them.
std::vector<std::pair<std::size_t, PKWAtspiObject>> rankedBreadcrumbs(
    const std::vector<CrumbGroup> &groups, const std::vector<int> &viewPath)
{
    std::vector<std::pair<std::size_t, PKWAtspiObject>> breadcrumbs;
    for (const CrumbGroup &group : groups) {
        if (group.pushButton && group.checkBox) {
            breadcrumbs.emplace_back(commonPrefix(group.parentPath, viewPath), group.parent);
        }
    }
    return breadcrumbs;
}

// The view of a window: a directory pane that exposes no items, else the focused or the largest
// usable view.
struct ViewChoice {
    PKWAtspiObject view;
    PKWAtspiObject parent;
    std::vector<int> treePath;
    QStringList interfaces;
    bool itemsUnknown = false;
    std::vector<PKWAtspiObject> twins;
};

std::optional<ViewChoice> chooseView(const WalkFindings &findings,
                                     const std::vector<PKWAtspiViewCandidate> &usable, bool gtk4)
{
    for (const WalkNode &pane : findings.directoryPanes) {
        if (PKWPaneExposesNoItems(pane.treePath, usable)) {
            if (findings.statusBar.isNull()) {
                return std::nullopt;
            }
            return ViewChoice{pane.object, pane.parent, pane.treePath, {}, true, {}};
        }
    }
    if (usable.empty()) {
        return std::nullopt;
    }
    const PKWAtspiViewCandidate &chosen = focusedOrLargest(usable);
    ViewChoice choice{chosen.object, chosen.parent, chosen.treePath, chosen.interfaces, false, {}};
    if (gtk4) {
        choice.twins = PKWGtk4TwinViews(usable, chosen);
    }
    return choice;
}

// The widgets that may name the window's folder, nearest to the view first.
struct FolderWidgets {
    std::vector<PKWAtspiObject> entries;
    std::vector<PKWAtspiObject> pathBars;
    std::vector<PKWAtspiObject> breadcrumbs;
};

FolderWidgets folderWidgetsNearTo(const WalkFindings &findings, const std::vector<int> &viewPath)
{
    std::vector<std::pair<std::size_t, PKWAtspiObject>> entries;
    for (const WalkNode &entry : findings.entries) {
        entries.emplace_back(commonPrefix(entry.treePath, viewPath), entry.object);
    }
    return {nearestFirst(std::move(entries)),
            nearestFirst(rankedPathBars(findings.buttonGroups, viewPath)),
            nearestFirst(rankedBreadcrumbs(findings.crumbGroups, viewPath))};
}

// The probing order for an item near an index: the index, then its neighbours outwards.
std::vector<int> outwardsFrom(int near, int count)
{
    std::vector<int> order;
    order.reserve(count);
    order.push_back(near);
    for (int distance = 1; static_cast<int>(order.size()) < count; ++distance) {
        if (near + distance < count) {
            order.push_back(near + distance);
        }
        if (near - distance >= 0) {
            order.push_back(near - distance);
        }
    }
    return order;
}

}  // namespace

bool PKWAtspiFileManager::connectBus()
{
    if (!_bus.connect()) {
        return false;
    }
    if (_bus.connectionCount() != _cacheConnection) {
        _cacheConnection = _bus.connectionCount();
        _cache.clear();
        _processesWithApplication.clear();
        _busFrontFrame = {};
    }
    return true;
}

bool PKWAtspiFileManager::reachable(std::uint32_t pid)
{
    if (!connectBus()) {
        return false;
    }
    if (pid == 0 || std::find(_processesWithApplication.begin(), _processesWithApplication.end(),
                              pid) != _processesWithApplication.end()) {
        return true;
    }
    if (applicationOf(pid).isNull()) {
        return false;
    }
    _processesWithApplication.push_back(pid);
    return true;
}

namespace {

// X11 window ids use 29 bits: a window named from the accessibility bus is told from every
// real one by the top bits.
constexpr xcb_window_t kBusWindowMark = 0xe0000000u;

xcb_window_t busWindowId(const PKWAtspiObject &frame)
{
    return kBusWindowMark | (qHash(frame.service + frame.path) & ~kBusWindowMark);
}

}  // namespace

std::optional<PKWX11WindowInfo> PKWAtspiFileManager::frontFileManagerWindowOnBus()
{
    // The active top-level window of a file manager's application. While the preview (or any
    // other window) has the focus, no file manager window is active: the one last found active
    // is the file manager's front window then, as long as it is there.
    std::vector<PKWAtspiObject> fileManagers;
    for (const PKWAtspiObject &application : _bus.applications()) {
        const std::uint32_t pid = _bus.processOf(application.service).value_or(0);
        if (pid != 0 && PKWIsFileManagerApplication(pid, _bus.name(application))) {
            fileManagers.push_back(application);
        }
    }
    PKWAtspiObject active;
    PKWAtspiObject onlyShowing;
    int showing = 0;
    bool lastStillThere = false;
    _bus.visitTopLevelWindows(fileManagers,
                              [&](const PKWAtspiObject &window, PKWAtspiStates states) {
                                  if (states.has(kPKWAtspiStateDefunct)) {
                                      return true;
                                  }
                                  if (active.isNull() && states.has(kPKWAtspiStateActive)) {
                                      active = window;
                                  }
                                  if (states.has(kPKWAtspiStateShowing)) {
                                      onlyShowing = window;
                                      ++showing;
                                  }
                                  lastStillThere = lastStillThere || window == _busFrontFrame;
                                  return true;
                              });
    // None was seen active before the preview took the focus (a file manager that asked for
    // the preview itself): the one file manager window showing is the only one it can be.
    if (active.isNull() && !lastStillThere && showing == 1) {
        active = onlyShowing;
    }
    if (active.isNull()) {
        if (!lastStillThere) {
            _busFrontFrame = {};
            return std::nullopt;
        }
        active = _busFrontFrame;
    }
    _busFrontFrame = active;
    PKWX11WindowInfo info;
    info.window = busWindowId(active);
    info.pid = _bus.processOf(active.service).value_or(0);
    info.title = _bus.name(active);
    info.instanceName = PKWProcessNameOf(info.pid).value_or(QString());
    info.className = info.instanceName;
    return info;
}

std::optional<PKWX11WindowInfo> PKWAtspiFileManager::frontFileManagerWindow()
{
    // Wayland tells no client which window is on top or where it lies.
    if (PKWIsWaylandSession()) {
        return frontFileManagerWindowOnBus();
    }
    for (const xcb_window_t window : _windows.stackingTopDown()) {
        PKWX11WindowInfo info = _windows.info(window);
        if (info.pid != 0 && PKWIsFileManagerWindow(info)) {
            return info;
        }
    }
    return std::nullopt;
}

PKWAtspiObject PKWAtspiFileManager::applicationOf(std::uint32_t pid)
{
    for (const PKWAtspiObject &candidate : _bus.applications()) {
        if (_bus.processOf(candidate.service) == pid) {
            return candidate;
        }
    }
    return {};
}

PKWAtspiObject PKWAtspiFileManager::frameOf(const PKWAtspiObject &application,
                                            const PKWX11WindowInfo &window, bool &ambiguous)
{
    ambiguous = false;
    // A window found on the bus is its frame already.
    if ((window.window & kBusWindowMark) == kBusWindowMark && !_busFrontFrame.isNull() &&
        busWindowId(_busFrontFrame) == window.window) {
        return _busFrontFrame;
    }
    const std::vector<PKWAtspiObject> frames = _bus.children(application);
    if (frames.size() <= 1) {
        return frames.empty() ? PKWAtspiObject{} : frames.front();
    }
    std::vector<PKWAtspiPending> names;
    std::vector<PKWAtspiPending> states;
    std::vector<PKWAtspiPending> extents;
    for (const PKWAtspiObject &frame : frames) {
        names.push_back(_bus.propertyAsync(frame, kPKWAtspiAccessible, QStringLiteral("Name")));
        states.push_back(_bus.callAsync(frame, kPKWAtspiAccessible, QStringLiteral("GetState")));
        extents.push_back(_bus.extentsAsync(frame));
    }
    const std::optional<QRect> geometry = _windows.geometry(window.window);
    // The frame titled like the window; of several (two windows on one folder), the one lying
    // where the window lies; then the active one (a toolkit can leave that state on the window
    // it last knew active); else any showing one.
    int best = -1;
    int bestScore = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QString name = names[i].wait().toString();
        const PKWAtspiStates state =
            PKWAtspiBus::statesFrom(states[i].wait()).value_or(PKWAtspiStates{});
        const std::optional<QRect> area = PKWAtspiBus::extentsFrom(extents[i].wait());
        const int score = (name == window.title ? 8 : 0) +
                          (geometry && area && PKWFrameLiesWhere(*area, *geometry) ? 4 : 0) +
                          (state.has(kPKWAtspiStateActive) ? 2 : 0) +
                          (state.has(kPKWAtspiStateShowing) ? 1 : 0);
        if (score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
            ambiguous = false;
        } else if (score == bestScore && score > 0) {
            ambiguous = true;
        }
    }
    return best < 0 ? PKWAtspiObject{} : frames[best];
}

std::optional<PKWAtspiFileManager::WindowView> PKWAtspiFileManager::findView(
    const PKWX11WindowInfo &window)
{
    const PKWAtspiObject application = applicationOf(window.pid);
    if (application.isNull()) {
        return std::nullopt;
    }
    WindowView found;
    found.window = window.window;
    found.pid = window.pid;
    found.fileManagerName = PKWProcessNameOf(window.pid).value_or(QString());
    found.gtk4 = PKWIsGtk4Application(_bus, application);
    found.frame = frameOf(application, window, found.frameAmbiguous);
    if (found.frame.isNull()) {
        return std::nullopt;
    }
    const WalkFindings findings = FrameWalk(_bus, _deadline, found.gtk4).run(found.frame);
    const std::optional<ViewChoice> choice =
        chooseView(findings, usableViews(_bus, findings.views), found.gtk4);
    if (!choice) {
        return std::nullopt;
    }
    found.view = choice->view;
    found.viewParent = choice->parent;
    found.viewHasSelection = choice->interfaces.contains(kPKWAtspiSelection);
    found.viewHasTable = choice->interfaces.contains(kPKWAtspiTable);
    found.itemsUnknown = choice->itemsUnknown;
    found.twinViews = choice->twins;
    found.statusBar = findings.statusBar;
    FolderWidgets widgets = folderWidgetsNearTo(findings, choice->treePath);
    found.entries = std::move(widgets.entries);
    found.pathBars = std::move(widgets.pathBars);
    found.breadcrumbs = std::move(widgets.breadcrumbs);
    if (PKWIsDolphin(found.fileManagerName)) {
        found.dolphinWindow =
            PKWFindDolphinWindow(found.pid, window.title, _windows.geometry(window.window));
    }
    return found;
}

bool PKWAtspiFileManager::stillShowing(const WindowView &view)
{
    // The view's parent too: Dolphin's views say they show in a tab left behind, their widget
    // does not.
    PKWAtspiPending viewState =
        _bus.callAsync(view.view, kPKWAtspiAccessible, QStringLiteral("GetState"));
    std::optional<PKWAtspiPending> parentState;
    if (!view.viewParent.isNull()) {
        parentState =
            _bus.callAsync(view.viewParent, kPKWAtspiAccessible, QStringLiteral("GetState"));
    }
    const auto shows = [&](const std::optional<PKWAtspiStates> &state) {
        return state && PKWShows(*state, view.gtk4) && !state->has(kPKWAtspiStateDefunct);
    };
    const bool viewShows = shows(PKWAtspiBus::statesFrom(viewState.wait()));
    return viewShows && (!parentState || shows(PKWAtspiBus::statesFrom(parentState->wait())));
}

PKWAtspiFileManager::WindowView *PKWAtspiFileManager::viewOf(const PKWX11WindowInfo &window)
{
    auto cached = std::find_if(_cache.begin(), _cache.end(), [&](const WindowView &view) {
        return view.window == window.window;
    });
    if (cached != _cache.end()) {
        // A pane without items may be one whose view is still being made, and a frame told
        // from its twin by nothing may be the wrong one: both are looked at afresh. So are
        // GTK 4's windows (a view in a tab opened or left meanwhile looks the same) and
        // Dolphin's (its views go on saying they show after a tab or a folder took their place).
        if (cached->pid == window.pid && !cached->itemsUnknown && !cached->frameAmbiguous &&
            !cached->gtk4 && !PKWIsDolphin(cached->fileManagerName) && stillShowing(*cached)) {
            return &*cached;
        }
        _cache.erase(cached);
    }
    std::optional<WindowView> found = findView(window);
    if (!found) {
        return nullptr;
    }
    if (!found->twinViews.empty()) {
        pickTwinShowingFolder(*found, window);
    }
    if (_cache.size() >= kMostCachedWindows) {
        _cache.erase(_cache.begin());
    }
    _cache.push_back(std::move(*found));
    return &_cache.back();
}

void PKWAtspiFileManager::pickTwinShowingFolder(WindowView &view, const PKWX11WindowInfo &window)
{
    // The window's location names the folder of the tab in front: its view is the one whose
    // first items are in that folder.
    const std::optional<QString> folder = folderOf(view, window);
    if (!folder) {
        return;
    }
    if (std::optional<PKWAtspiObject> shown =
            PKWGtk4TwinShowingFolder(_bus, view.twinViews, *folder, _deadline)) {
        view.view = *shown;
    }
}

std::optional<QString> PKWAtspiFileManager::folderOf(const WindowView &view,
                                                     const PKWX11WindowInfo &window)
{
    const QString home = QDir::homePath();
    if (std::optional<QString> folder = PKWFolderFromTitle(window.title, home)) {
        return folder;
    }
    for (const PKWAtspiObject &entry : view.entries) {
        if (const std::optional<QString> text = PKWWholeText(_bus, entry)) {
            if (std::optional<QString> folder = PKWFolderFromLocationText(*text, home)) {
                return folder;
            }
        }
    }
    for (const PKWAtspiObject &pathBar : view.pathBars) {
        if (std::optional<QString> folder = folderFromPathBar(pathBar, home)) {
            return folder;
        }
    }
    return PKWFolderFromKdeLocationBars(_bus, view.breadcrumbs, window.title, view.dolphinWindow);
}

std::optional<QString> PKWAtspiFileManager::folderFromPathBar(const PKWAtspiObject &pathBar,
                                                              const QString &home)
{
    const std::vector<PKWAtspiObject> children = _bus.children(pathBar);
    std::vector<PKWAtspiPending> roles;
    std::vector<PKWAtspiPending> names;
    std::vector<PKWAtspiPending> states;
    for (const PKWAtspiObject &button : children) {
        roles.push_back(_bus.callAsync(button, kPKWAtspiAccessible, QStringLiteral("GetRole")));
        names.push_back(_bus.propertyAsync(button, kPKWAtspiAccessible, QStringLiteral("Name")));
        states.push_back(_bus.callAsync(button, kPKWAtspiAccessible, QStringLiteral("GetState")));
    }
    QStringList labels;
    int checked = -1;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const QString name = names[i].wait().toString();
        const PKWAtspiStates state =
            PKWAtspiBus::statesFrom(states[i].wait()).value_or(PKWAtspiStates{});
        if (!PKWIsPathBarButton(roles[i].wait().toUInt())) {
            continue;
        }
        if (state.has(kPKWAtspiStateChecked) || state.has(kPKWAtspiStatePressed)) {
            checked = static_cast<int>(labels.size());
        }
        labels.append(name);
    }
    return PKWFolderFromPathBar(labels, checked, home);
}

QString PKWAtspiFileManager::itemName(const WindowView &view, const PKWAtspiObject &item)
{
    if (view.gtk4) {
        return PKWGtk4ItemLabel(_bus, item, _deadline);
    }
    QString name = _bus.name(item);
    if (!name.isEmpty()) {
        return name;
    }
    // A row of cells (GTK's tree views): the icon cell has no name, the text cell has.
    const std::vector<PKWAtspiObject> cells = _bus.children(item);
    std::vector<PKWAtspiPending> names;
    names.reserve(cells.size());
    for (const PKWAtspiObject &cell : cells) {
        names.push_back(_bus.propertyAsync(cell, kPKWAtspiAccessible, QStringLiteral("Name")));
    }
    for (PKWAtspiPending &cellName : names) {
        name = cellName.wait().toString();
        if (!name.isEmpty()) {
            return name;
        }
    }
    // Icons that keep their label only as text.
    return PKWWholeText(_bus, item).value_or(QString());
}

std::optional<std::pair<PKWAtspiObject, int>> PKWAtspiFileManager::firstSelected(
    const WindowView &view)
{
    if (view.viewHasSelection) {
        std::optional<std::pair<PKWAtspiObject, int>> first = firstSelectedChild(view);
        if (first || !view.viewHasTable) {
            return first;
        }
    }
    // Views with the Table interface only (Qt before 6.5): the selected rows.
    return firstSelectedRow(view);
}

std::optional<std::pair<PKWAtspiObject, int>> PKWAtspiFileManager::firstSelectedChild(
    const WindowView &view)
{
    // A broken answer may be negative: nothing is selected then.
    const int count = std::clamp(
        _bus.property(view.view, kPKWAtspiSelection, QStringLiteral("NSelectedChildren")).toInt(),
        0, kMostSelectedCompared);
    std::vector<PKWAtspiPending> selected;
    selected.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        selected.push_back(
            _bus.callAsync(view.view, kPKWAtspiSelection, QStringLiteral("GetSelectedChild"), {i}));
    }
    std::vector<PKWAtspiObject> items;
    std::vector<PKWAtspiPending> indexes;
    for (PKWAtspiPending &pending : selected) {
        if (std::optional<PKWAtspiObject> item = PKWAtspiBus::objectFrom(pending.wait())) {
            items.push_back(*item);
            indexes.push_back(
                _bus.callAsync(*item, kPKWAtspiAccessible, QStringLiteral("GetIndexInParent")));
        }
    }
    std::optional<std::pair<PKWAtspiObject, int>> first;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QVariant index = indexes[i].wait();
        const int at = index.isValid() ? index.toInt() : INT_MAX;
        if (!first || at < first->second) {
            first = std::pair{items[i], at};
        }
    }
    return first;
}

std::optional<std::pair<PKWAtspiObject, int>> PKWAtspiFileManager::firstSelectedRow(
    const WindowView &view)
{
    const QList<int> rows = PKWAtspiBus::intsFrom(
        _bus.call(view.view, kPKWAtspiTable, QStringLiteral("GetSelectedRows")));
    if (rows.isEmpty()) {
        // Dolphin's views answer no rows (their rows are rows of a grid), but their cells are
        // the items, each with its selected state.
        return PKWIsDolphin(view.fileManagerName)
                   ? PKWDolphinFirstSelectedItem(_bus, view.view, _deadline)
                   : std::nullopt;
    }
    const int row = *std::min_element(rows.begin(), rows.end());
    const std::optional<PKWAtspiObject> cell = PKWAtspiBus::objectFrom(
        _bus.call(view.view, kPKWAtspiTable, QStringLiteral("GetAccessibleAt"), {row, 0}));
    if (!cell) {
        return std::nullopt;
    }
    return std::pair{*cell, row};
}

std::optional<QString> PKWAtspiFileManager::selectionPath()
{
    _deadline.start();
    if (!connectBus()) {
        return std::nullopt;
    }
    const std::optional<PKWX11WindowInfo> window = frontFileManagerWindow();
    if (!window) {
        return std::nullopt;
    }
    const WindowView *view = viewOf(*window);
    if (!view) {
        return std::nullopt;
    }
    QString name;
    if (view->itemsUnknown) {
        name = PKWSelectedNameFromStatusBar(_bus, view->statusBar);
    } else if (const std::optional<std::pair<PKWAtspiObject, int>> selected =
                   firstSelected(*view)) {
        name = itemName(*view, selected->first);
    }
    const std::optional<QString> folder = folderOf(*view, *window);
    if (name.isEmpty() || name.contains(u'/') || !folder) {
        return QString();
    }
    const QString path = PKWJoinPath(*folder, name);
    const QFileInfo item(path);
    // The item must be there: a name the view shows in place of the file's own is no path.
    if (!item.exists() && !item.isSymLink()) {
        return QString();
    }
    return item.isDir() ? path + u'/' : path;
}

std::optional<int> PKWAtspiFileManager::findItemNamed(const WindowView &view, const QString &name,
                                                      int near)
{
    // Rows of a table, or children of a Selection-only view (icon views).
    const bool byRow = view.viewHasTable;
    const int count =
        byRow ? _bus.property(view.view, kPKWAtspiTable, QStringLiteral("NRows")).toInt()
              : _bus.childCount(view.view);
    if (count <= 0) {
        return std::nullopt;
    }
    // Around the current selection first: a step moves to a neighbour.
    const std::vector<int> order = outwardsFrom(std::clamp(near, 0, count - 1), count);
    for (std::size_t start = 0; start < order.size() && !_deadline.passed(); start += kProbeBatch) {
        const std::size_t end = std::min(order.size(), start + kProbeBatch);
        std::vector<PKWAtspiPending> items;
        for (std::size_t i = start; i < end; ++i) {
            items.push_back(byRow ? _bus.callAsync(view.view, kPKWAtspiTable,
                                                   QStringLiteral("GetAccessibleAt"), {order[i], 0})
                                  : _bus.callAsync(view.view, kPKWAtspiAccessible,
                                                   QStringLiteral("GetChildAtIndex"), {order[i]}));
        }
        std::vector<PKWAtspiObject> objects;
        std::vector<PKWAtspiPending> names;
        for (PKWAtspiPending &item : items) {
            objects.push_back(PKWAtspiBus::objectFrom(item.wait()).value_or(PKWAtspiObject{}));
            names.push_back(
                _bus.propertyAsync(objects.back(), kPKWAtspiAccessible, QStringLiteral("Name")));
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            QString shown = names[i].wait().toString();
            if ((shown.isEmpty() || view.gtk4) && !objects[i].isNull()) {
                shown = itemName(view, objects[i]);
            }
            if (shown == name) {
                return order[start + i];
            }
        }
    }
    return std::nullopt;
}

bool PKWAtspiFileManager::selectItem(const WindowView &view, int index)
{
    if (view.viewHasTable) {
        // Clear, then select the row: Table.AddRowSelection adds to a multiple selection.
        if (view.viewHasSelection) {
            (void)_bus.call(view.view, kPKWAtspiSelection, QStringLiteral("ClearSelection"));
        } else {
            const QList<int> rows = PKWAtspiBus::intsFrom(
                _bus.call(view.view, kPKWAtspiTable, QStringLiteral("GetSelectedRows")));
            for (const int row : rows) {
                if (row != index) {
                    (void)_bus.call(view.view, kPKWAtspiTable, QStringLiteral("RemoveRowSelection"),
                                    {row});
                }
            }
        }
        return _bus.call(view.view, kPKWAtspiTable, QStringLiteral("AddRowSelection"), {index})
            .toBool();
    }
    (void)_bus.call(view.view, kPKWAtspiSelection, QStringLiteral("ClearSelection"));
    return _bus.call(view.view, kPKWAtspiSelection, QStringLiteral("SelectChild"), {index})
        .toBool();
}

bool PKWAtspiFileManager::showItemsInSameWindow(const WindowView &view, const QString &path)
{
    if (!reusesWindowForShowItems(view.fileManagerName)) {
        return false;
    }
    QDBusMessage showItems = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    showItems << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        showItems, QDBus::Block, PKWAtspiBus::kCallTimeoutMilliseconds);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool PKWAtspiFileManager::selectPath(const QString &path)
{
    _deadline.start();
    const QFileInfo target(path);
    if (!path.startsWith(u'/') || (!target.exists() && !target.isSymLink()) || !connectBus()) {
        return false;
    }
    const std::optional<PKWX11WindowInfo> window = frontFileManagerWindow();
    if (!window) {
        return false;
    }
    // A view kept from before may have just been replaced (another view mode, another tab):
    // one more try with the window looked at afresh.
    for (int attempt = 0; attempt < 2 && !_deadline.passed(); ++attempt) {
        if (attempt > 0) {
            std::erase_if(_cache,
                          [&](const WindowView &view) { return view.window == window->window; });
        }
        const WindowView *view = viewOf(*window);
        if (!view) {
            return false;
        }
        const std::optional<bool> selected = selectInView(*view, *window, path);
        if (selected) {
            return *selected;
        }
    }
    return false;
}

std::optional<bool> PKWAtspiFileManager::selectInView(const WindowView &view,
                                                      const PKWX11WindowInfo &window,
                                                      const QString &path)
{
    QString itemPath = path;
    while (itemPath.size() > 1 && itemPath.endsWith(u'/')) {
        itemPath.chop(1);
    }
    const QString name = QFileInfo(itemPath).fileName();
    const QString parent = QDir::cleanPath(QFileInfo(itemPath).absolutePath());
    if (view.itemsUnknown) {
        return false;
    }
    const std::optional<QString> folder = folderOf(view, window);
    if (!folder || *folder != parent || name.isEmpty()) {
        return showItemsInSameWindow(view, path);
    }
    if (PKWIsDolphin(view.fileManagerName)) {
        return PKWDolphinSelectItem(_bus, view.view, view.dolphinWindow, itemPath, _deadline);
    }
    const std::optional<std::pair<PKWAtspiObject, int>> current = firstSelected(view);
    int near = current ? current->second : 0;
    if (current && view.viewHasSelection && view.viewHasTable) {
        // A selected cell's index counts cells; find its row.
        const QVariant row = _bus.call(view.view, kPKWAtspiTable, QStringLiteral("GetRowAtIndex"),
                                       {current->second});
        near = row.isValid() ? row.toInt() : 0;
    }
    const std::optional<int> index = findItemNamed(view, name, near);
    if (!index || !selectItem(view, *index)) {
        // Not in this view (yet): the caller may look again.
        if (!stillShowing(view)) {
            return std::nullopt;
        }
        return index ? false : showItemsInSameWindow(view, path);
    }
    return true;
}
