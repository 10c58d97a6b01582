// SPDX-License-Identifier: MIT
// The folders' sorted lists of previewable files, made on a worker thread as soon as a file of
// the folder is shown, so that the first arrow finds its list ready, and kept while the folder
// stays as it was (its modification time unchanged) for the next preview there.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>

class PKWSiblingLists : public QObject {
    Q_OBJECT

public:
    using Ready = std::function<void(const QStringList &files)>;

    explicit PKWSiblingLists(QObject *parent = nullptr);
    // Waits for a listing under way.
    ~PKWSiblingLists() override;

    // Starts listing folder in the background unless its list is kept and still current.
    void prepare(const QString &folder);
    // Answers folder's list through ready, on this object's thread: at once when it is kept
    // and current, otherwise once the listing (started now if need be) has ended. A later
    // request, or dropRequest, replaces it: ready then never runs.
    void requestList(const QString &folder, Ready ready);
    void dropRequest();

    // How many listings were made, for tests.
    int listingsMade() const { return _listingsMade; }

private:
    struct Kept {
        QString folder;
        std::optional<QDateTime> modified;  // when listed; nothing for a folder that cannot be read
        QStringList files;
    };
    static std::optional<QDateTime> modificationTime(const QString &folder);
    const Kept *current(const QString &folder) const;
    void startListing(const QString &folder);
    void listed(const QString &folder, std::optional<QDateTime> modified, const QStringList &files);

    QThreadPool _workers;
    std::list<Kept> _kept;  // the most recently used first
    QStringList _listing;   // folders being listed now
    std::optional<QString> _requestedFolder;
    Ready _ready;
    int _listingsMade = 0;
};
