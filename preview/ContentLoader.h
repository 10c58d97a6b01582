// SPDX-License-Identifier: MIT
// Reads previews' content on worker threads, so that no file, decoder or outside tool can hold
// up the window, the keys or the buses. One read is wanted at a time: a new one replaces the
// read under way, and a cancelled or replaced read never answers; its outside tools are ended
// at once. (A decoder inside the program cannot be stopped: its thread runs to the end of the
// file, and its answer is dropped.)
#pragma once

#include "classify/PreviewKind.h"
#include "preview/PreviewContent.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PKWRunCancellation;
class QThread;

// A read begun before there is a loader to ask for it: the one-shot viewer's file, read while
// the application object starts. Handed to the loader (PKWContentLoader::adoptEarlyRead), it
// answers the first load() that asks for the same read, as a read of the loader's own would;
// any other load leaves it unused. Pictures are read so early, and PDF documents once the
// application object exists (their module is found from the program's folder, which Qt tells
// only then); not the kinds whose read runs outside tools, which need the loader's
// cancellation.
class PKWEarlyRead {
public:
    // Whether a read of kind may begin early, before the application object is made or once
    // it is.
    static bool readsKind(PKWPreviewKind kind, bool applicationMade)
    {
        return kind == PKWKindImage || (applicationMade && kind == PKWKindPDF);
    }

    // Starts reading path on a thread of its own (PKWContentSizeBeforeRead, then
    // PKWReadPreviewContent). Made on the program's main thread, before any other thread
    // touches Qt: Qt takes the first thread it sees for the main thread. The read decodes at
    // once but paints only once allowPainting() has run (a QPainter takes the application's
    // font, so it needs the application object made).
    PKWEarlyRead(const QString &path, PKWPreviewKind kind, int imageLongestSide);
    // Waits for the read to end; it is given leave to paint first, so the application object
    // must still exist.
    ~PKWEarlyRead();
    // The application object is made: the read may paint. The loader calls it when it takes
    // the read.
    void allowPainting();
    PKWEarlyRead(const PKWEarlyRead &) = delete;
    PKWEarlyRead &operator=(const PKWEarlyRead &) = delete;

private:
    friend class PKWContentLoader;
    struct State;

    bool answers(const QString &path, PKWPreviewKind kind, int imageLongestSide) const;
    // sizeKnown runs with the size told before the read, if any, then done with the read: at
    // once for what is there already, later on the reading thread.
    void whenRead(std::function<void(PKWSize)> sizeKnown, std::function<void(PKWReadContent)> done);

    const QString _path;
    const PKWPreviewKind _kind;
    const int _imageLongestSide;
    std::shared_ptr<State> _state;
    std::unique_ptr<QThread> _thread;
};

class PKWContentLoader : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(PKWReadContent read)>;
    using SizeKnown = std::function<void(PKWSize size)>;

    explicit PKWContentLoader(QObject *parent = nullptr);
    // Cancels the read under way and waits for the worker threads.
    ~PKWContentLoader() override;

    // Starts reading path as kind says (PKWReadPreviewContent); done runs on this object's
    // thread with what was read, unless the read is cancelled or replaced first. With
    // sizeKnown, a read whose content size is told before it ends (PKWContentSizeBeforeRead: a
    // picture whose decode takes long) first runs sizeKnown with that size, on this object's
    // thread, under the same rule; done still comes after it.
    void load(const QString &path, PKWPreviewKind kind, const QString &converterPath,
              int imageLongestSide, Done done, SizeKnown sizeKnown = nullptr);
    // Takes a read begun early, for the first load() that asks for the same read.
    void adoptEarlyRead(std::unique_ptr<PKWEarlyRead> read);
    // Drops the read under way, if any: its done never runs.
    void cancel();
    // A read is under way whose answer is still wanted.
    bool busy() const { return _done != nullptr; }

private:
    void deliver(std::uint64_t id, PKWReadContent read);
    void deliverSize(std::uint64_t id, PKWSize size);

    QThreadPool _workers;
    // Kept until the loader ends, used or not, so that its thread is waited for.
    std::unique_ptr<PKWEarlyRead> _earlyRead;
    bool _earlyReadOffered = false;
    std::uint64_t _lastId = 0;
    Done _done;
    SizeKnown _sizeKnown;
    std::shared_ptr<PKWRunCancellation> _cancellation;
};
