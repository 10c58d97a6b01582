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

class PKWRunCancellation;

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
    // Drops the read under way, if any: its done never runs.
    void cancel();
    // A read is under way whose answer is still wanted.
    bool busy() const { return _done != nullptr; }

private:
    void deliver(std::uint64_t id, PKWReadContent read);
    void deliverSize(std::uint64_t id, PKWSize size);

    QThreadPool _workers;
    std::uint64_t _lastId = 0;
    Done _done;
    SizeKnown _sizeKnown;
    std::shared_ptr<PKWRunCancellation> _cancellation;
};
