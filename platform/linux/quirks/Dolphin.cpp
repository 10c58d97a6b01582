// SPDX-License-Identifier: MIT
#include "platform/linux/quirks/Dolphin.h"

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

namespace {

// Children whose states or names are asked per round when looking through a view's items.
constexpr int kStateBatch = 128;
// A places file larger than this is not read.
constexpr qint64 kLargestPlacesFile = 1 << 20;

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

// The object paths of the process's main windows, from its object tree.
QStringList mainWindowPaths(const QString &service)
{
    const QDBusMessage introspection = sessionCall(
        service, QStringLiteral("/dolphin"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    if (introspection.type() != QDBusMessage::ReplyMessage || introspection.arguments().isEmpty()) {
        return {};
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
    return paths;
}

// The labels of a location bar: its push buttons after the last check box (the edit-mode
// toggle), one per folder.
QStringList locationBarLabels(PKWAtspiBus &bus, const PKWAtspiObject &bar)
{
    const std::vector<PKWAtspiObject> children = bus.children(bar);
    std::vector<PKWAtspiPending> roles;
    std::vector<PKWAtspiPending> names;
    for (const PKWAtspiObject &button : children) {
        roles.push_back(bus.callAsync(button, kPKWAtspiAccessible, QStringLiteral("GetRole")));
        names.push_back(bus.propertyAsync(button, kPKWAtspiAccessible, QStringLiteral("Name")));
    }
    QStringList labels;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::uint32_t role = roles[i].wait().toUInt();
        const QString name = names[i].wait().toString();
        if (role == kPKWAtspiRoleCheckBox) {
            labels.clear();
        } else if (role == kPKWAtspiRolePushButton) {
            labels.append(name);
        }
    }
    return labels;
}

// True when the main window answered for the folder and said it is not open in it.
bool windowDeniesFolder(const PKWDolphinWindow &window, const QString &folder)
{
    // Dolphin keeps a folder's address as it was reached: with a trailing slash after going up
    // or typing it, without when opened; it matches either exactly.
    const QString url = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    bool answered = false;
    for (const QString &form : {url, url.endsWith(u'/') ? url : url + u'/'}) {
        const QDBusMessage open = sessionCall(window.service, window.path, kDolphinMainWindow,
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
}

// True when one of the view's children is named name.
bool viewListsItem(PKWAtspiBus &bus, const PKWAtspiObject &view, const QString &name,
                   const PKWAtspiDeadline &deadline)
{
    const std::vector<PKWAtspiObject> children = bus.children(view);
    for (std::size_t start = 0; start < children.size() && !deadline.passed();
         start += kStateBatch) {
        const std::size_t end = std::min(children.size(), start + kStateBatch);
        std::vector<PKWAtspiPending> names;
        for (std::size_t i = start; i < end; ++i) {
            names.push_back(
                bus.propertyAsync(children[i], kPKWAtspiAccessible, QStringLiteral("Name")));
        }
        for (PKWAtspiPending &shown : names) {
            if (shown.wait().toString() == name) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool PKWIsDolphin(const QString &processName)
{
    return processName == QStringLiteral("dolphin");
}

std::optional<PKWDolphinWindow> PKWFindDolphinWindow(std::uint32_t pid, const QString &windowTitle,
                                                     const std::optional<QRect> &windowGeometry)
{
    const QString service = QStringLiteral("org.kde.dolphin-%1").arg(pid);
    const QStringList paths = mainWindowPaths(service);
    const QString caption = PKWCaptionFromKdeTitle(windowTitle);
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
            (!title.isEmpty() && caption == title ? 2 : 0) +
            (windowGeometry && rect.isValid() && PKWFrameLiesWhere(rect, *windowGeometry) ? 1 : 0);
        if (score > bestScore) {
            best = path;
            bestScore = score;
            tie = false;
        } else if (score == bestScore) {
            tie = true;
        }
    }
    if (best.isEmpty() || (tie && paths.size() != 1)) {
        return std::nullopt;
    }
    return PKWDolphinWindow{service, best};
}

std::optional<QString> PKWFolderFromKdeLocationBars(PKWAtspiBus &bus,
                                                    const std::vector<PKWAtspiObject> &bars,
                                                    const QString &windowTitle,
                                                    const std::optional<PKWDolphinWindow> &window)
{
    if (bars.empty()) {
        return std::nullopt;
    }
    const QString caption = PKWCaptionFromKdeTitle(windowTitle);
    const QString home = QDir::homePath();
    std::optional<std::vector<PKWPlace>> places;
    for (const PKWAtspiObject &bar : bars) {
        const QStringList labels = locationBarLabels(bus, bar);
        if (labels.isEmpty() || labels.last() != caption) {
            continue;
        }
        if (!places) {
            places = kdePlaces();
        }
        std::vector<QString> folders = PKWFoldersFromBreadcrumbs(labels, caption, *places, home);
        // The window itself says which of them it shows, where it can be asked.
        if (window) {
            std::erase_if(folders, [&](const QString &folder) {
                return windowDeniesFolder(*window, folder);
            });
        }
        if (folders.size() == 1) {
            return folders.front();
        }
    }
    return std::nullopt;
}

std::optional<std::pair<PKWAtspiObject, int>> PKWDolphinFirstSelectedItem(
    PKWAtspiBus &bus, const PKWAtspiObject &view, const PKWAtspiDeadline &deadline)
{
    const std::vector<PKWAtspiObject> children = bus.children(view);
    for (std::size_t start = 0; start < children.size() && !deadline.passed();
         start += kStateBatch) {
        const std::size_t end = std::min(children.size(), start + kStateBatch);
        std::vector<PKWAtspiPending> states;
        for (std::size_t i = start; i < end; ++i) {
            states.push_back(
                bus.callAsync(children[i], kPKWAtspiAccessible, QStringLiteral("GetState")));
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

bool PKWDolphinSelectItem(PKWAtspiBus &bus, const PKWAtspiObject &view,
                          const std::optional<PKWDolphinWindow> &window, const QString &itemPath,
                          const PKWAtspiDeadline &deadline)
{
    if (!window || !viewListsItem(bus, view, QFileInfo(itemPath).fileName(), deadline)) {
        return false;
    }
    // The window's view on the item's folder clears its selection and selects the item alone;
    // the window is not brought to the front. The path has no trailing slash: a folder's would
    // be taken for the folder to open. Where Dolphin itself does not find the item shown (a
    // folder typed into its location bar keeps a trailing slash and matches no item's folder),
    // it would open a new tab: nothing is asked of it then.
    const QString url = QUrl::fromLocalFile(itemPath).toString(QUrl::FullyEncoded);
    const QDBusMessage shown = sessionCall(window->service, window->path, kDolphinMainWindow,
                                           QStringLiteral("isItemVisibleInAnyView"), {url});
    if (shown.type() != QDBusMessage::ReplyMessage || shown.arguments().isEmpty() ||
        !shown.arguments().front().toBool()) {
        return false;
    }
    const QDBusMessage reply = sessionCall(window->service, window->path, kDolphinMainWindow,
                                           QStringLiteral("openFiles"), {QStringList{url}, false});
    return reply.type() == QDBusMessage::ReplyMessage;
}
