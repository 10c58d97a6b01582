// SPDX-License-Identifier: MIT
#include "preview/SiblingLists.h"

#include "navigation/Stepping.h"

#include <QFileInfo>
#include <utility>

namespace {

// Lists of this many folders are kept; the least recently used goes first.
constexpr std::size_t kKeptFolders = 4;

}  // namespace

PKWSiblingLists::PKWSiblingLists(QObject *parent) : QObject(parent)
{
    // Two folders can be listed side by side; more wait their turn in the pool.
    _workers.setMaxThreadCount(2);
}

// The workers capture this, so they must end before the members go. Results still queued by then
// are dropped by Qt along with the object.
PKWSiblingLists::~PKWSiblingLists()
{
    _ready = nullptr;
    _workers.waitForDone();
}

std::optional<QDateTime> PKWSiblingLists::modificationTime(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir()) {
        return std::nullopt;
    }
    return info.lastModified();
}

// The pointer leads into _kept and holds only until listed() changes that list. Each lookup of a
// kept folder reads its time from the disk, on the calling thread.
const PKWSiblingLists::Kept *PKWSiblingLists::current(const QString &folder) const
{
    for (const Kept &kept : _kept) {
        if (kept.folder == folder) {
            // A folder that could not be read is listed again: it may be readable now.
            return kept.modified && kept.modified == modificationTime(folder) ? &kept : nullptr;
        }
    }
    return nullptr;
}

void PKWSiblingLists::prepare(const QString &folder)
{
    if (!current(folder)) {
        startListing(folder);
    }
}

void PKWSiblingLists::requestList(const QString &folder, Ready ready)
{
    if (const Kept *kept = current(folder)) {
        // Even a request answered at once replaces the earlier one, whose callback must not run
        // later.
        dropRequest();
        ready(kept->files);
        return;
    }
    // Recorded before listing starts. If prepare() is already listing this folder, no second
    // listing is made and the running one answers the request.
    _requestedFolder = folder;
    _ready = std::move(ready);
    startListing(folder);
}

void PKWSiblingLists::dropRequest()
{
    _requestedFolder.reset();
    _ready = nullptr;
}

void PKWSiblingLists::startListing(const QString &folder)
{
    if (_listing.contains(folder)) {
        return;
    }
    _listing.append(folder);
    ++_listingsMade;
    // The worker touches no member data. The result is queued back to this object's thread, so
    // _kept and _listing need no lock.
    _workers.start([this, folder] {
        // The time is taken first: a change while the folder is listed makes the list stale.
        std::optional<QDateTime> modified = modificationTime(folder);
        QStringList files = PKWPreviewableSiblingsInFolder(folder);
        QMetaObject::invokeMethod(
            this,
            [this, folder, modified = std::move(modified), files = std::move(files)]() mutable {
                listed(folder, std::move(modified), files);
            },
            Qt::QueuedConnection);
    });
}

void PKWSiblingLists::listed(const QString &folder, std::optional<QDateTime> modified,
                             const QStringList &files)
{
    _listing.removeOne(folder);
    // Removing the old entry first keeps one per folder. A fifth folder pushes out the one at the
    // back.
    std::erase_if(_kept, [&folder](const Kept &kept) { return kept.folder == folder; });
    _kept.push_front(Kept{folder, std::move(modified), files});
    if (_kept.size() > kKeptFolders) {
        _kept.pop_back();
    }
    if (_requestedFolder == folder && _ready) {
        // The callback is taken out before it runs, so a new request it makes is not cleared
        // afterwards.
        const Ready ready = std::exchange(_ready, nullptr);
        _requestedFolder.reset();
        ready(files);
    }
}
