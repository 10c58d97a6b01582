// SPDX-License-Identifier: MIT
#include "platform/linux/quirks/Gtk4.h"

#include "platform/linux/SelectionReaders.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// Items compared with the folder's files to tell which of several like views shows it.
constexpr std::size_t kTwinItemsCompared = 3;
// Objects looked at inside one item for its label.
constexpr int kMostItemObjects = 48;
// Depth counts from the item itself at 0. An object at depth 12 still has its role checked, but
// its children are never asked for.
constexpr int kDeepestInItem = 12;

// True when the first items of a view are files of the folder.
bool firstItemsLieIn(PKWAtspiBus &bus, const std::vector<PKWAtspiObject> &items,
                     const QString &folder, const PKWAtspiDeadline &deadline)
{
    // With no items the loop checks nothing and the answer is true, so the caller sorts out empty
    // views before asking.
    const std::size_t looked = std::min<std::size_t>(items.size(), kTwinItemsCompared);
    for (std::size_t i = 0; i < looked; ++i) {
        const QString name = PKWGtk4ItemLabel(bus, items[i], deadline);
        const QFileInfo item(PKWJoinPath(folder, name));
        // An empty name is refused because the joined path could then stand for the folder itself,
        // which exists. A name with a slash is no direct child. isSymLink() keeps links whose
        // target is gone, for which exists() is false.
        if (name.isEmpty() || name.contains(u'/') || (!item.exists() && !item.isSymLink())) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool PKWIsGtk4Application(PKWAtspiBus &bus, const PKWAtspiObject &application)
{
    const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");
    return bus.property(application, applicationInterface, QStringLiteral("ToolkitName"))
                   .toString() == QStringLiteral("GTK") &&
           bus.property(application, applicationInterface, QStringLiteral("Version"))
               .toString()
               .startsWith(QStringLiteral("4."));
}

bool PKWShows(const PKWAtspiStates &state, bool gtk4)
{
    return state.has(kPKWAtspiStateShowing) || (gtk4 && state.has(kPKWAtspiStateVisible));
}

std::optional<QString> PKWWholeText(PKWAtspiBus &bus, const PKWAtspiObject &object)
{
    std::optional<QString> text = bus.text(object);
    // Missing text and non-empty text are both final; only text that is present but empty is asked
    // for again by length.
    if (!text || !text->isEmpty()) {
        return text;
    }
    // GTK 4 (4.8) answers nothing for the text "to the end" (-1): ask for its length.
    const int length =
        bus.property(object, kPKWAtspiText, QStringLiteral("CharacterCount")).toInt();
    // A property that cannot be read also converts to 0, so the empty text found above stands.
    if (length <= 0) {
        return text;
    }
    const QVariant value = bus.call(object, kPKWAtspiText, QStringLiteral("GetText"), {0, length});
    return value.isValid() ? value.toString() : text;
}

QString PKWGtk4ItemLabel(PKWAtspiBus &bus, const PKWAtspiObject &item,
                         const PKWAtspiDeadline &deadline)
{
    std::vector<std::pair<PKWAtspiObject, int>> stack{{item, 0}};
    int looked = 0;
    // Running out of objects or time ends in an empty label, which firstItemsLieIn takes as no
    // match rather than as a file.
    while (!stack.empty() && looked < kMostItemObjects && !deadline.passed()) {
        // Bound by value: pop_back destroys the entry, and a reference to it would dangle.
        const auto [object, depth] = stack.back();
        stack.pop_back();
        ++looked;
        // The item itself, at depth 0, never counts as its own label. The first label below it
        // ends the search, even when its text is empty.
        if (depth > 0 && bus.role(object) == kPKWAtspiRoleLabel) {
            return PKWWholeText(bus, object).value_or(QString());
        }
        if (depth >= kDeepestInItem) {
            continue;
        }
        const std::vector<PKWAtspiObject> children = bus.children(object);
        // Pushed last to first so that the first child is popped next: children A, B, C go on as
        // C, B, A, and all of A's insides are looked at before B.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.emplace_back(*child, depth + 1);
        }
    }
    return QString();
}

bool PKWIsGtk4ColumnView(std::uint32_t role)
{
    return role == kPKWAtspiRoleTreeTable;
}

std::vector<PKWAtspiObject> PKWGtk4TwinViews(const std::vector<PKWAtspiViewCandidate> &views,
                                             const PKWAtspiViewCandidate &chosen)
{
    std::vector<PKWAtspiObject> twins;
    for (const PKWAtspiViewCandidate &candidate : views) {
        // The chosen view is told by its address, so chosen must refer to an element of views; a
        // copy would be listed as its own twin.
        if (&candidate != &chosen && candidate.area == chosen.area &&
            candidate.interfaces == chosen.interfaces) {
            twins.push_back(candidate.object);
        }
    }
    if (!twins.empty()) {
        twins.insert(twins.begin(), chosen.object);
    }
    return twins;
}

std::optional<PKWAtspiObject> PKWGtk4TwinShowingFolder(PKWAtspiBus &bus,
                                                       const std::vector<PKWAtspiObject> &twins,
                                                       const QString &folder,
                                                       const PKWAtspiDeadline &deadline)
{
    std::optional<PKWAtspiObject> empty;
    for (const PKWAtspiObject &candidate : twins) {
        const std::vector<PKWAtspiObject> items = bus.children(candidate);
        if (items.empty()) {
            // Only the first empty view is kept, and the search goes on, since a later twin may
            // hold the folder's files and wins over it.
            empty = empty.value_or(candidate);
            continue;
        }
        if (firstItemsLieIn(bus, items, folder, deadline)) {
            return candidate;
        }
    }
    return empty;
}
