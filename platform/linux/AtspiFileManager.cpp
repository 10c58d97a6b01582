// SPDX-License-Identifier: MIT
#include "platform/linux/AtspiFileManager.h"

#include "platform/linux/FinderIdentity.h"
#include "platform/linux/SelectionReaders.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>

namespace {

// One operation (a read or a select) gives up after this long, however many calls remain.
constexpr qint64 kOperationBudgetMilliseconds = 4000;
// A window holds no more accessible objects than this worth walking.
constexpr int kMostObjectsWalked = 4000;
constexpr int kDeepestLevel = 40;
// The selected items compared for the first in the view's order.
constexpr int kMostSelectedCompared = 64;
// Items probed per round when looking an item up by name.
constexpr int kProbeBatch = 32;
// Windows whose view is kept.
constexpr std::size_t kMostCachedWindows = 16;
// A layered pane with no more children than this is a stack of pages, not an icon view.
constexpr int kMostStackedPages = 2;
// Children whose states are asked per round when looking for the first selected one.
constexpr int kStateBatch = 128;
// A places file larger than this is not read.
constexpr qint64 kLargestPlacesFile = 1 << 20;
// Roles the bus header does not name.
constexpr std::uint32_t kRoleCheckBox = 7;
constexpr std::uint32_t kRoleDirectoryPane = 17;
constexpr std::uint32_t kRoleLabel = 29;
constexpr std::uint32_t kRoleStatusBar = 54;
constexpr PKWAtspiState kStateVisible = static_cast<PKWAtspiState>(30);
// Items compared with the folder's files to tell which of several like views shows it.
constexpr std::size_t kTwinItemsCompared = 3;
// Objects looked at inside one item for its label (GTK 4's items).
constexpr int kMostItemObjects = 48;
constexpr int kDeepestInItem = 12;

bool isView(std::uint32_t role)
{
    return role == kPKWAtspiRoleTable || role == kPKWAtspiRoleTreeTable ||
           role == kPKWAtspiRoleList || role == kPKWAtspiRoleTree ||
           role == kPKWAtspiRoleLayeredPane;
}

// A path bar's buttons: toggle buttons (GTK), check boxes (Qt 5's checkable tool buttons).
bool isPathBarButton(std::uint32_t role)
{
    return role == kPKWAtspiRoleToggleButton || role == kRoleCheckBox;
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

// Only these reuse their window for ShowItems; the others open a new window on each call.
bool reusesWindowForShowItems(const QString &fileManager)
{
    return fileManager == QStringLiteral("Finder");
}

// Dolphin's views list their items as cells but take no selection over the accessibility bus;
// its main windows select files through their own interface on the session bus.
bool selectsThroughOwnInterface(const QString &fileManager)
{
    return fileManager == QStringLiteral("dolphin");
}

const QString kDolphinMainWindow = QStringLiteral("org.kde.dolphin.MainWindow");
const QString kQtWidget = QStringLiteral("org.qtproject.Qt.QWidget");

QDBusMessage sessionCall(const QString &service, const QString &path, const QString &interface,
                         const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block,
                                              PKWAtspiBus::kCallTimeoutMilliseconds);
}

QVariant sessionProperty(const QString &service, const QString &path, const QString &interface,
                         const QString &name)
{
    const QDBusMessage reply =
        sessionCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

// The local places of the places panel KDE applications share.
std::vector<PKWPlace> kdePlaces()
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/user-places.xbel"));
    if (file.size() > kLargestPlacesFile || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return PKWLocalPlacesFromXbel(file.read(kLargestPlacesFile));
}

}  // namespace

bool PKWAtspiFileManager::pastDeadline() const
{
    return _operation.elapsed() > kOperationBudgetMilliseconds;
}

std::optional<PKWX11WindowInfo> PKWAtspiFileManager::frontFileManagerWindow()
{
    for (const xcb_window_t window : _windows.stackingTopDown()) {
        PKWX11WindowInfo info = _windows.info(window);
        if (info.pid != 0 && PKWIsFileManagerWindow(info)) {
            return info;
        }
    }
    return std::nullopt;
}

namespace {

// Toolkits report a window's frame with the window manager's border, or with their own shadow
// left out: the two areas agree to within this on every edge.
constexpr int kFrameEdgeTolerance = 64;

bool liesWhere(const QRect &frame, const QRect &window)
{
    return std::abs(frame.left() - window.left()) <= kFrameEdgeTolerance &&
           std::abs(frame.top() - window.top()) <= kFrameEdgeTolerance &&
           std::abs(frame.right() - window.right()) <= kFrameEdgeTolerance &&
           std::abs(frame.bottom() - window.bottom()) <= kFrameEdgeTolerance;
}

}  // namespace

PKWAtspiObject PKWAtspiFileManager::frameOf(const PKWAtspiObject &application,
                                            const PKWX11WindowInfo &window, bool &ambiguous)
{
    ambiguous = false;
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
                          (geometry && area && liesWhere(*area, *geometry) ? 4 : 0) +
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
    PKWAtspiObject application;
    for (const PKWAtspiObject &candidate : _bus.applications()) {
        if (_bus.processOf(candidate.service) == window.pid) {
            application = candidate;
            break;
        }
    }
    if (application.isNull()) {
        return std::nullopt;
    }
    WindowView found;
    found.window = window.window;
    found.pid = window.pid;
    found.fileManagerName = PKWProcessNameOf(window.pid).value_or(QString());
    // GTK 4 (4.8) reports "showing" on windows only and names a widget without a label after its
    // type ("NautilusGridCell"): there "visible" stands for showing, and an item's name is its
    // label's text.
    const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");
    found.gtk4 = _bus.property(application, applicationInterface, QStringLiteral("ToolkitName"))
                         .toString() == QStringLiteral("GTK") &&
                 _bus.property(application, applicationInterface, QStringLiteral("Version"))
                     .toString()
                     .startsWith(QStringLiteral("4."));
    const auto shown = [&](const PKWAtspiStates &state) {
        return state.has(kPKWAtspiStateShowing) || (found.gtk4 && state.has(kStateVisible));
    };
    found.frame = frameOf(application, window, found.frameAmbiguous);
    if (found.frame.isNull()) {
        return std::nullopt;
    }

    struct Node {
        PKWAtspiObject object;
        std::vector<int> treePath;
        PKWAtspiObject parent;
        // Every container above it shows. Dolphin's views (graphics items, not widgets) say
        // they show in every tab, and a view it replaced stays in the tree: their widgets tell.
        bool withinShown = true;
    };
    struct Candidate {
        Node node;
        PKWAtspiStates states;
    };
    std::vector<Candidate> views;
    std::vector<Node> entries;
    std::vector<Node> directoryPanes;
    // Toggle buttons by parent: a path bar is a run of them, one checked.
    struct ButtonGroup {
        std::vector<int> parentPath;
        PKWAtspiObject parent;
        std::vector<Candidate> buttons;
    };
    std::vector<ButtonGroup> buttonGroups;
    // Parents of push buttons and check boxes, and whether each kind is there: KDE's location
    // bar holds both.
    struct CrumbGroup {
        std::vector<int> parentPath;
        PKWAtspiObject parent;
        bool pushButton = false;
        bool checkBox = false;
    };
    std::vector<CrumbGroup> crumbGroups;

    std::vector<Node> level{{found.frame, {}, {}}};
    int walked = 0;
    for (int depth = 0; depth < kDeepestLevel && !level.empty() && !pastDeadline(); ++depth) {
        std::vector<PKWAtspiPending> roles;
        std::vector<PKWAtspiPending> states;
        for (const Node &node : level) {
            roles.push_back(
                _bus.callAsync(node.object, kPKWAtspiAccessible, QStringLiteral("GetRole")));
            states.push_back(
                _bus.callAsync(node.object, kPKWAtspiAccessible, QStringLiteral("GetState")));
        }
        std::vector<Node> containers;
        std::vector<PKWAtspiPending> childLists;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const QVariant roleValue = roles[i].wait();
            const std::optional<PKWAtspiStates> state = PKWAtspiBus::statesFrom(states[i].wait());
            if (!roleValue.isValid() || !state || state->has(kPKWAtspiStateDefunct)) {
                continue;
            }
            const std::uint32_t role = roleValue.toUInt();
            if (isView(role) && shown(*state) && level[i].withinShown) {
                views.push_back({level[i], *state});
            } else if (isEntry(role) && state->has(kPKWAtspiStateEditable)) {
                entries.push_back(level[i]);
            } else if (role == kRoleDirectoryPane && shown(*state)) {
                directoryPanes.push_back(level[i]);
            } else if (role == kRoleStatusBar && shown(*state) && found.statusBar.isNull()) {
                found.statusBar = level[i].object;
            }
            if ((role == kPKWAtspiRolePushButton || role == kRoleCheckBox) &&
                !level[i].treePath.empty()) {
                std::vector<int> parent(level[i].treePath.begin(), level[i].treePath.end() - 1);
                auto group = std::find_if(crumbGroups.begin(), crumbGroups.end(),
                                          [&](const auto &g) { return g.parentPath == parent; });
                if (group == crumbGroups.end()) {
                    crumbGroups.push_back({parent, level[i].parent});
                    group = crumbGroups.end() - 1;
                }
                (role == kRoleCheckBox ? group->checkBox : group->pushButton) = true;
            }
            if (isPathBarButton(role) && !level[i].treePath.empty()) {
                std::vector<int> parent(level[i].treePath.begin(), level[i].treePath.end() - 1);
                auto group = std::find_if(buttonGroups.begin(), buttonGroups.end(),
                                          [&](const auto &g) { return g.parentPath == parent; });
                if (group == buttonGroups.end()) {
                    buttonGroups.push_back({parent, level[i].parent, {}});
                    group = buttonGroups.end() - 1;
                }
                group->buttons.push_back({level[i], *state});
            }
            // Qt's stacked widgets are layered panes holding the showing page (PCManFM-Qt's
            // views): looked into when they hold a page or two, not a whole icon view.
            const bool stack = role == kPKWAtspiRoleLayeredPane &&
                               _bus.childCount(level[i].object) <= kMostStackedPages;
            // GTK 4's column view is a tree table holding its header row and the list of rows.
            const bool columnView = found.gtk4 && role == kPKWAtspiRoleTreeTable;
            if (!isLeafForWalk(role) || depth == 0 || stack || columnView) {
                containers.push_back(level[i]);
                containers.back().withinShown = level[i].withinShown && shown(*state);
                childLists.push_back(_bus.callAsync(level[i].object, kPKWAtspiAccessible,
                                                    QStringLiteral("GetChildren")));
            }
        }
        std::vector<Node> next;
        for (std::size_t i = 0; i < containers.size(); ++i) {
            const std::vector<PKWAtspiObject> children =
                PKWAtspiBus::objectsFrom(childLists[i].wait());
            for (std::size_t c = 0; c < children.size() && walked < kMostObjectsWalked;
                 ++c, ++walked) {
                Node child{children[c], containers[i].treePath, containers[i].object,
                           containers[i].withinShown};
                child.treePath.push_back(static_cast<int>(c));
                next.push_back(std::move(child));
            }
        }
        level = std::move(next);
    }

    // Views with a way to read their selection, and their sizes.
    std::vector<PKWAtspiPending> interfaceLists;
    std::vector<PKWAtspiPending> extents;
    for (const Candidate &view : views) {
        interfaceLists.push_back(
            _bus.callAsync(view.node.object, kPKWAtspiAccessible, QStringLiteral("GetInterfaces")));
    }
    struct Usable {
        const Candidate *view;
        QStringList interfaces;
        std::int64_t area;
    };
    std::vector<Usable> usable;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const QStringList interfaces = interfaceLists[i].wait().toStringList();
        if (interfaces.contains(kPKWAtspiSelection) || interfaces.contains(kPKWAtspiTable)) {
            usable.push_back({&views[i], interfaces, _bus.area(views[i].node.object)});
        }
    }
    // A showing directory pane with no view inside exposes no items (Thunar's icon and compact
    // views; its side pane's list is no view of the folder): only what the status bar says about
    // the selection can be known, and nothing can be selected in it.
    const auto inside = [](const std::vector<int> &inner, const std::vector<int> &outer) {
        return inner.size() > outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
    };
    const Node *emptyPane = nullptr;
    for (const Node &pane : directoryPanes) {
        if (std::none_of(usable.begin(), usable.end(), [&](const Usable &candidate) {
                return inside(candidate.view->node.treePath, pane.treePath);
            })) {
            emptyPane = &pane;
            break;
        }
    }
    const bool itemsUnknown = emptyPane != nullptr;
    if (itemsUnknown ? found.statusBar.isNull() : usable.empty()) {
        return std::nullopt;
    }
    const Usable fallback{nullptr, {}, 0};
    const Usable *largest =
        itemsUnknown
            ? &fallback
            : &*std::max_element(usable.begin(), usable.end(),
                                 [](const auto &a, const auto &b) { return a.area < b.area; });
    const Usable *chosen = largest;
    for (const Usable &candidate : usable) {
        // A focused pane of a split view, not a small side list that has the focus.
        if (!itemsUnknown && candidate.view->states.has(kPKWAtspiStateFocused) &&
            candidate.area * 4 >= largest->area) {
            chosen = &candidate;
            break;
        }
    }
    const Node &viewNode = itemsUnknown ? *emptyPane : chosen->view->node;
    found.view = viewNode.object;
    found.viewParent = viewNode.parent;
    if (found.gtk4 && !itemsUnknown) {
        // GTK 4 tells no tab's view from another's (all visible, all the same size).
        for (const Usable &candidate : usable) {
            if (&candidate != chosen && candidate.area == chosen->area &&
                candidate.interfaces == chosen->interfaces) {
                found.twinViews.push_back(candidate.view->node.object);
            }
        }
        if (!found.twinViews.empty()) {
            found.twinViews.insert(found.twinViews.begin(), found.view);
        }
    }
    found.viewHasSelection = chosen->interfaces.contains(kPKWAtspiSelection);
    found.viewHasTable = chosen->interfaces.contains(kPKWAtspiTable);
    found.itemsUnknown = itemsUnknown;
    const std::vector<int> &viewPath = viewNode.treePath;

    std::stable_sort(entries.begin(), entries.end(), [&](const Node &a, const Node &b) {
        return commonPrefix(a.treePath, viewPath) > commonPrefix(b.treePath, viewPath);
    });
    for (const Node &entry : entries) {
        found.entries.push_back(entry.object);
    }
    // Path bars: the groups of toggle buttons with exactly one checked, nearest first. Their
    // buttons come and go as the window moves between folders, so only their parents are kept.
    std::vector<std::pair<std::size_t, PKWAtspiObject>> pathBars;
    for (const auto &[parentPath, parent, buttons] : buttonGroups) {
        const auto checked = std::count_if(buttons.begin(), buttons.end(), [](const Candidate &b) {
            return b.states.has(kPKWAtspiStateChecked) || b.states.has(kPKWAtspiStatePressed);
        });
        if (checked == 1) {
            pathBars.emplace_back(commonPrefix(parentPath, viewPath), parent);
        }
    }
    std::stable_sort(pathBars.begin(), pathBars.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &pathBar : pathBars) {
        found.pathBars.push_back(pathBar.second);
    }
    std::vector<std::pair<std::size_t, PKWAtspiObject>> breadcrumbs;
    for (const CrumbGroup &group : crumbGroups) {
        if (group.pushButton && group.checkBox) {
            breadcrumbs.emplace_back(commonPrefix(group.parentPath, viewPath), group.parent);
        }
    }
    std::stable_sort(breadcrumbs.begin(), breadcrumbs.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &breadcrumb : breadcrumbs) {
        found.breadcrumbs.push_back(breadcrumb.second);
    }
    if (selectsThroughOwnInterface(found.fileManagerName)) {
        findOwnWindowObject(found, window);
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
        return state &&
               (state->has(kPKWAtspiStateShowing) || (view.gtk4 && state->has(kStateVisible))) &&
               !state->has(kPKWAtspiStateDefunct);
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
            !cached->gtk4 && !selectsThroughOwnInterface(cached->fileManagerName) &&
            stillShowing(*cached)) {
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
    std::optional<PKWAtspiObject> empty;
    for (const PKWAtspiObject &candidate : view.twinViews) {
        const std::vector<PKWAtspiObject> items = _bus.children(candidate);
        if (items.empty()) {
            empty = empty.value_or(candidate);
            continue;
        }
        const std::size_t looked = std::min<std::size_t>(items.size(), kTwinItemsCompared);
        bool inFolder = true;
        for (std::size_t i = 0; i < looked && inFolder; ++i) {
            const QString name = itemName(view, items[i]);
            const QFileInfo item(PKWJoinPath(*folder, name));
            inFolder =
                !name.isEmpty() && !name.contains(u'/') && (item.exists() || item.isSymLink());
        }
        if (inFolder) {
            view.view = candidate;
            return;
        }
    }
    if (empty) {
        view.view = *empty;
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
        if (const std::optional<QString> text = wholeText(entry)) {
            if (std::optional<QString> folder = PKWFolderFromLocationText(*text, home)) {
                return folder;
            }
        }
    }
    for (const PKWAtspiObject &pathBar : view.pathBars) {
        const std::vector<PKWAtspiObject> children = _bus.children(pathBar);
        std::vector<PKWAtspiPending> roles;
        std::vector<PKWAtspiPending> names;
        std::vector<PKWAtspiPending> states;
        for (const PKWAtspiObject &button : children) {
            roles.push_back(_bus.callAsync(button, kPKWAtspiAccessible, QStringLiteral("GetRole")));
            names.push_back(
                _bus.propertyAsync(button, kPKWAtspiAccessible, QStringLiteral("Name")));
            states.push_back(
                _bus.callAsync(button, kPKWAtspiAccessible, QStringLiteral("GetState")));
        }
        QStringList labels;
        int checked = -1;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const QString name = names[i].wait().toString();
            const PKWAtspiStates state =
                PKWAtspiBus::statesFrom(states[i].wait()).value_or(PKWAtspiStates{});
            if (!isPathBarButton(roles[i].wait().toUInt())) {
                continue;
            }
            if (state.has(kPKWAtspiStateChecked) || state.has(kPKWAtspiStatePressed)) {
                checked = static_cast<int>(labels.size());
            }
            labels.append(name);
        }
        if (std::optional<QString> folder = PKWFolderFromPathBar(labels, checked, home)) {
            return folder;
        }
    }
    return folderFromBreadcrumbs(view, window);
}

std::optional<QString> PKWAtspiFileManager::folderFromBreadcrumbs(const WindowView &view,
                                                                  const PKWX11WindowInfo &window)
{
    if (view.breadcrumbs.empty()) {
        return std::nullopt;
    }
    const QString caption = PKWCaptionFromKdeTitle(window.title);
    const QString home = QDir::homePath();
    std::optional<std::vector<PKWPlace>> places;
    for (const PKWAtspiObject &breadcrumb : view.breadcrumbs) {
        const std::vector<PKWAtspiObject> children = _bus.children(breadcrumb);
        std::vector<PKWAtspiPending> roles;
        std::vector<PKWAtspiPending> names;
        for (const PKWAtspiObject &button : children) {
            roles.push_back(_bus.callAsync(button, kPKWAtspiAccessible, QStringLiteral("GetRole")));
            names.push_back(
                _bus.propertyAsync(button, kPKWAtspiAccessible, QStringLiteral("Name")));
        }
        // The push buttons after the last check box (the edit-mode toggle), one per folder.
        QStringList labels;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::uint32_t role = roles[i].wait().toUInt();
            const QString name = names[i].wait().toString();
            if (role == kRoleCheckBox) {
                labels.clear();
            } else if (role == kPKWAtspiRolePushButton) {
                labels.append(name);
            }
        }
        if (labels.isEmpty() || labels.last() != caption) {
            continue;
        }
        if (!places) {
            places = kdePlaces();
        }
        std::vector<QString> folders = PKWFoldersFromBreadcrumbs(labels, caption, *places, home);
        // The window itself says which of them it shows, where it can be asked.
        if (!view.ownWindowPath.isEmpty()) {
            // Dolphin keeps a folder's address as it was reached: with a trailing slash after
            // going up or typing it, without when opened; it matches either exactly.
            std::erase_if(folders, [&](const QString &folder) {
                const QString url = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
                bool answered = false;
                for (const QString &form : {url, url.endsWith(u'/') ? url : url + u'/'}) {
                    const QDBusMessage open =
                        sessionCall(view.ownService, view.ownWindowPath, kDolphinMainWindow,
                                    QStringLiteral("isUrlOpen"), {form});
                    if (open.type() != QDBusMessage::ReplyMessage || open.arguments().isEmpty()) {
                        continue;
                    }
                    answered = true;
                    if (open.arguments().front().toBool()) {
                        return false;
                    }
                }
                return answered;
            });
        }
        if (folders.size() == 1) {
            return folders.front();
        }
    }
    return std::nullopt;
}

void PKWAtspiFileManager::findOwnWindowObject(WindowView &view, const PKWX11WindowInfo &window)
{
    const QString service = QStringLiteral("org.kde.dolphin-%1").arg(view.pid);
    const QDBusMessage introspection = sessionCall(
        service, QStringLiteral("/dolphin"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    if (introspection.type() != QDBusMessage::ReplyMessage || introspection.arguments().isEmpty()) {
        return;
    }
    QStringList paths;
    QXmlStreamReader reader(introspection.arguments().front().toString());
    int depth = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = reader.attributes().value(QStringLiteral("name")).toString();
            // The main windows' nodes: plain names, no path of their own.
            if (depth == 2 && reader.name() == QStringLiteral("node") && !name.isEmpty() &&
                !name.contains(u'/')) {
                paths.append(QStringLiteral("/dolphin/") + name);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    const std::optional<QRect> geometry = _windows.geometry(window.window);
    QString best;
    int bestScore = -1;
    bool tie = false;
    for (const QString &path : paths) {
        const QString title =
            sessionProperty(service, path, kQtWidget, QStringLiteral("windowTitle")).toString();
        const QVariant area = sessionProperty(service, path, kQtWidget, QStringLiteral("geometry"));
        QRect rect;
        if (area.canConvert<QDBusArgument>()) {
            area.value<QDBusArgument>() >> rect;
        }
        const int score =
            (!title.isEmpty() && PKWCaptionFromKdeTitle(window.title) == title ? 2 : 0) +
            (geometry && rect.isValid() && liesWhere(rect, *geometry) ? 1 : 0);
        if (score > bestScore) {
            best = path;
            bestScore = score;
            tie = false;
        } else if (score == bestScore) {
            tie = true;
        }
    }
    if (!best.isEmpty() && (!tie || paths.size() == 1)) {
        view.ownService = service;
        view.ownWindowPath = best;
    }
}

std::optional<QString> PKWAtspiFileManager::wholeText(const PKWAtspiObject &object)
{
    std::optional<QString> text = _bus.text(object);
    if (!text || !text->isEmpty()) {
        return text;
    }
    // GTK 4 (4.8) answers nothing for the text "to the end" (-1): ask for its length.
    const int length =
        _bus.property(object, kPKWAtspiText, QStringLiteral("CharacterCount")).toInt();
    if (length <= 0) {
        return text;
    }
    const QVariant value = _bus.call(object, kPKWAtspiText, QStringLiteral("GetText"), {0, length});
    return value.isValid() ? value.toString() : text;
}

QString PKWAtspiFileManager::labelText(const PKWAtspiObject &item)
{
    // Depth first, in child order: the first label is the name's (the size and the date come
    // after it in a list row).
    std::vector<std::pair<PKWAtspiObject, int>> stack{{item, 0}};
    int looked = 0;
    while (!stack.empty() && looked < kMostItemObjects && !pastDeadline()) {
        const auto [object, depth] = stack.back();
        stack.pop_back();
        ++looked;
        if (depth > 0 && _bus.role(object) == kRoleLabel) {
            return wholeText(object).value_or(QString());
        }
        if (depth >= kDeepestInItem) {
            continue;
        }
        const std::vector<PKWAtspiObject> children = _bus.children(object);
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.emplace_back(*child, depth + 1);
        }
    }
    return QString();
}

QString PKWAtspiFileManager::itemName(const WindowView &view, const PKWAtspiObject &item)
{
    if (view.gtk4) {
        return labelText(item);
    }
    QString name = _bus.name(item);
    if (!name.isEmpty()) {
        return name;
    }
    // A row of cells (GTK's tree views): the icon cell has no name, the text cell has.
    const std::vector<PKWAtspiObject> cells = _bus.children(item);
    std::vector<PKWAtspiPending> names;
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
    return wholeText(item).value_or(QString());
}

std::optional<std::pair<PKWAtspiObject, int>> PKWAtspiFileManager::firstSelected(
    const WindowView &view)
{
    if (view.viewHasSelection) {
        const int count =
            _bus.property(view.view, kPKWAtspiSelection, QStringLiteral("NSelectedChildren"))
                .toInt();
        std::vector<PKWAtspiPending> selected;
        for (int i = 0; i < std::min(count, kMostSelectedCompared); ++i) {
            selected.push_back(_bus.callAsync(view.view, kPKWAtspiSelection,
                                              QStringLiteral("GetSelectedChild"), {i}));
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
        if (first || !view.viewHasTable) {
            return first;
        }
    }
    // Views with the Table interface only (Qt before 6.5): the selected rows.
    const QList<int> rows = PKWAtspiBus::intsFrom(
        _bus.call(view.view, kPKWAtspiTable, QStringLiteral("GetSelectedRows")));
    if (rows.isEmpty()) {
        // Dolphin's views answer no rows (their rows are rows of a grid), but their cells are
        // the items, each with its selected state.
        return selectsThroughOwnInterface(view.fileManagerName) ? firstSelectedChild(view)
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

std::optional<std::pair<PKWAtspiObject, int>> PKWAtspiFileManager::firstSelectedChild(
    const WindowView &view)
{
    const std::vector<PKWAtspiObject> children = _bus.children(view.view);
    for (std::size_t start = 0; start < children.size() && !pastDeadline(); start += kStateBatch) {
        const std::size_t end = std::min(children.size(), start + kStateBatch);
        std::vector<PKWAtspiPending> states;
        for (std::size_t i = start; i < end; ++i) {
            states.push_back(
                _bus.callAsync(children[i], kPKWAtspiAccessible, QStringLiteral("GetState")));
        }
        for (std::size_t i = start; i < end; ++i) {
            const std::optional<PKWAtspiStates> state =
                PKWAtspiBus::statesFrom(states[i - start].wait());
            if (state && state->has(kPKWAtspiStateSelected)) {
                return std::pair{children[i], static_cast<int>(i)};
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> PKWAtspiFileManager::selectionPath()
{
    _operation.start();
    if (!_bus.connect()) {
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
        name = PKWSelectedNameFromStatusText(_bus.name(view->statusBar)).value_or(QString());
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
    near = std::clamp(near, 0, count - 1);
    // Around the current selection first: a step moves to a neighbour.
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
    for (std::size_t start = 0; start < order.size() && !pastDeadline(); start += kProbeBatch) {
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
    _operation.start();
    const QFileInfo target(path);
    if (!path.startsWith(u'/') || (!target.exists() && !target.isSymLink()) || !_bus.connect()) {
        return false;
    }
    const std::optional<PKWX11WindowInfo> window = frontFileManagerWindow();
    if (!window) {
        return false;
    }
    // A view kept from before may have just been replaced (another view mode, another tab):
    // one more try with the window looked at afresh.
    for (int attempt = 0; attempt < 2 && !pastDeadline(); ++attempt) {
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
    if (selectsThroughOwnInterface(view.fileManagerName)) {
        return selectThroughOwnInterface(view, itemPath);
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

bool PKWAtspiFileManager::viewListsItem(const WindowView &view, const QString &name)
{
    const std::vector<PKWAtspiObject> children = _bus.children(view.view);
    for (std::size_t start = 0; start < children.size() && !pastDeadline(); start += kStateBatch) {
        const std::size_t end = std::min(children.size(), start + kStateBatch);
        std::vector<PKWAtspiPending> names;
        for (std::size_t i = start; i < end; ++i) {
            names.push_back(
                _bus.propertyAsync(children[i], kPKWAtspiAccessible, QStringLiteral("Name")));
        }
        for (PKWAtspiPending &shown : names) {
            if (shown.wait().toString() == name) {
                return true;
            }
        }
    }
    return false;
}

bool PKWAtspiFileManager::selectThroughOwnInterface(const WindowView &view, const QString &itemPath)
{
    if (view.ownWindowPath.isEmpty() || !viewListsItem(view, QFileInfo(itemPath).fileName())) {
        return false;
    }
    // The window's view on the item's folder clears its selection and selects the item alone;
    // the window is not brought to the front. The path has no trailing slash: a folder's would
    // be taken for the folder to open. Where Dolphin itself does not find the item shown (a
    // folder typed into its location bar keeps a trailing slash and matches no item's folder),
    // it would open a new tab: nothing is asked of it then.
    const QString url = QUrl::fromLocalFile(itemPath).toString(QUrl::FullyEncoded);
    const QDBusMessage shown = sessionCall(view.ownService, view.ownWindowPath, kDolphinMainWindow,
                                           QStringLiteral("isItemVisibleInAnyView"), {url});
    if (shown.type() != QDBusMessage::ReplyMessage || shown.arguments().isEmpty() ||
        !shown.arguments().front().toBool()) {
        return false;
    }
    const QDBusMessage reply = sessionCall(view.ownService, view.ownWindowPath, kDolphinMainWindow,
                                           QStringLiteral("openFiles"), {QStringList{url}, false});
    return reply.type() == QDBusMessage::ReplyMessage;
}
