// SPDX-License-Identifier: MIT
#include "preview/ContentLoader.h"

#include "platform/Process.h"

#include <utility>

namespace {

// Reads past their wanted time (a decoder that cannot be stopped) may keep a thread each;
// a new read still finds one free.
constexpr int kMostWorkerThreads = 8;

}  // namespace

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
}

void PKWContentLoader::load(const QString &path, PKWPreviewKind kind, const QString &converterPath,
                            int imageLongestSide, Done done, SizeKnown sizeKnown)
{
    cancel();
    const std::uint64_t id = ++_lastId;
    _done = std::move(done);
    _sizeKnown = std::move(sizeKnown);
    _cancellation = std::make_shared<PKWRunCancellation>();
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
