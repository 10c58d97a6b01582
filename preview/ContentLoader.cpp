// SPDX-License-Identifier: MIT
#include "preview/ContentLoader.h"

#include "platform/Process.h"

#include <QThread>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// Reads past their wanted time (a decoder that cannot be stopped) may keep a thread each;
// a new read still finds one free.
constexpr int kMostWorkerThreads = 8;

}  // namespace

struct PKWEarlyRead::State {
    std::mutex mutex;
    // Painting waits for the application object (PKWReadThumbnail's beforePainting).
    std::condition_variable paintingAllowed;
    bool mayPaint = false;
    bool sizeTold = false;  // the size before the read is known (or there is none)
    std::optional<PKWSize> size;
    std::optional<PKWReadContent> read;
    std::function<void(PKWSize)> sizeKnown;
    std::function<void(PKWReadContent)> done;
};

PKWEarlyRead::PKWEarlyRead(const QString &path, PKWPreviewKind kind, int imageLongestSide)
    : _path(path),
      _kind(kind),
      _imageLongestSide(imageLongestSide),
      _state(std::make_shared<State>())
{
    _thread.reset(QThread::create([state = _state, path, kind, imageLongestSide] {
        const std::optional<PKWSize> size = PKWContentSizeBeforeRead(path, kind, imageLongestSide);
        std::function<void(PKWSize)> sizeKnown;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->sizeTold = true;
            state->size = size;
            sizeKnown = std::exchange(state->sizeKnown, nullptr);
        }
        if (sizeKnown && size) {
            sizeKnown(*size);
        }
        // PKWReadPreviewContent's read; a picture's painting waits for the application.
        PKWReadContent read;
        if (kind == PKWKindImage) {
            read.picture = PKWImageContentForPath(path, imageLongestSide, [&state] {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->paintingAllowed.wait(lock, [&state] { return state->mayPaint; });
            });
        } else {
            read = PKWReadPreviewContent(path, kind, QString(), imageLongestSide);
        }
        std::function<void(PKWReadContent)> done;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            done = std::exchange(state->done, nullptr);
            if (!done) {
                state->read = std::move(read);
                return;
            }
        }
        done(std::move(read));
    }));
    _thread->start();
}

PKWEarlyRead::~PKWEarlyRead()
{
    allowPainting();
    _thread->wait();
}

void PKWEarlyRead::allowPainting()
{
    {
        const std::lock_guard<std::mutex> lock(_state->mutex);
        _state->mayPaint = true;
    }
    _state->paintingAllowed.notify_all();
}

bool PKWEarlyRead::answers(const QString &path, PKWPreviewKind kind, int imageLongestSide) const
{
    return path == _path && kind == _kind && imageLongestSide == _imageLongestSide;
}

void PKWEarlyRead::whenRead(std::function<void(PKWSize)> sizeKnown,
                            std::function<void(PKWReadContent)> done)
{
    // What is there already is answered here, the rest by the reading thread when it comes.
    std::function<void()> answerSize;
    std::function<void()> answerRead;
    {
        const std::lock_guard<std::mutex> lock(_state->mutex);
        if (!_state->sizeTold) {
            _state->sizeKnown = std::move(sizeKnown);
        } else if (_state->size && sizeKnown) {
            answerSize = [sizeKnown = std::move(sizeKnown), size = *_state->size] {
                sizeKnown(size);
            };
        }
        if (!_state->read) {
            _state->done = std::move(done);
        } else {
            answerRead = [done = std::move(done),
                          read = std::exchange(_state->read, std::nullopt)]() mutable {
                done(std::move(*read));
            };
        }
    }
    if (answerSize) {
        answerSize();
    }
    if (answerRead) {
        answerRead();
    }
}

PKWContentLoader::PKWContentLoader(QObject *parent) : QObject(parent)
{
    _workers.setMaxThreadCount(kMostWorkerThreads);
}

PKWContentLoader::~PKWContentLoader()
{
    cancel();
    // The workers answer through this object: none may still run once it is gone. Their tool
    // runs are cancelled, so this waits only for a decoder still at work.
    _workers.waitForDone();
    _earlyRead.reset();
}

void PKWContentLoader::adoptEarlyRead(std::unique_ptr<PKWEarlyRead> read)
{
    _earlyRead = std::move(read);
    _earlyReadOffered = false;
    // The loader is made with the application object: the read may paint from now on.
    if (_earlyRead) {
        _earlyRead->allowPainting();
    }
}

void PKWContentLoader::load(const QString &path, PKWPreviewKind kind, const QString &converterPath,
                            int imageLongestSide, Done done, SizeKnown sizeKnown)
{
    cancel();
    const std::uint64_t id = ++_lastId;
    _done = std::move(done);
    _sizeKnown = std::move(sizeKnown);
    _cancellation = std::make_shared<PKWRunCancellation>();
    // Only the first load may take the early read: a later one for the same file wants it
    // read anew.
    const bool firstLoad = !std::exchange(_earlyReadOffered, true);
    if (firstLoad && _earlyRead && _earlyRead->answers(path, kind, imageLongestSide)) {
        // Its answers come as a worker's would: queued, the size first, and dropped once the
        // load is replaced or cancelled.
        _earlyRead->whenRead(
            [this, id](PKWSize size) {
                QMetaObject::invokeMethod(
                    this, [this, id, size] { deliverSize(id, size); }, Qt::QueuedConnection);
            },
            [this, id](PKWReadContent read) {
                QMetaObject::invokeMethod(
                    this,
                    [this, id, read = std::move(read)]() mutable { deliver(id, std::move(read)); },
                    Qt::QueuedConnection);
            });
        return;
    }
    _workers.start([this, id, path, kind, converterPath, imageLongestSide,
                    tellsSize = bool(_sizeKnown), cancellation = _cancellation] {
        if (tellsSize) {
            const std::optional<PKWSize> size =
                PKWContentSizeBeforeRead(path, kind, imageLongestSide);
            if (size && !cancellation->isCancelled()) {
                QMetaObject::invokeMethod(
                    this, [this, id, size = *size] { deliverSize(id, size); },
                    Qt::QueuedConnection);
            }
        }
        PKWReadContent read;
        {
            const PKWRunCancellationScope scope(cancellation);
            read = PKWReadPreviewContent(path, kind, converterPath, imageLongestSide);
        }
        if (cancellation->isCancelled()) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, id, read = std::move(read)]() mutable { deliver(id, std::move(read)); },
            Qt::QueuedConnection);
    });
}

void PKWContentLoader::cancel()
{
    if (_cancellation) {
        _cancellation->cancel();
        _cancellation.reset();
    }
    _done = nullptr;
    _sizeKnown = nullptr;
}

void PKWContentLoader::deliverSize(std::uint64_t id, PKWSize size)
{
    // Queued before the read's answer, so it comes first.
    if (id != _lastId || !_done || !_sizeKnown) {
        return;  // replaced or cancelled since
    }
    const SizeKnown sizeKnown = std::exchange(_sizeKnown, nullptr);
    sizeKnown(size);
}

void PKWContentLoader::deliver(std::uint64_t id, PKWReadContent read)
{
    if (id != _lastId || !_done) {
        return;  // replaced or cancelled since
    }
    Done done = std::exchange(_done, nullptr);
    _sizeKnown = nullptr;
    _cancellation.reset();
    done(std::move(read));
}
