// SPDX-License-Identifier: MIT
#include "graphics/PageRenderer.h"

#include "graphics/PageRender.h"
#include "platform/BuildConfig.h"
#include "platform/Process.h"
#include "text/ToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <cstring>

namespace {

// The most page program output read for one page, 16 384 pixels square: far more than any
// window's page needs, and within the process port's 32-bit cap.
constexpr std::uint64_t kMostPageBytes = std::uint64_t{1} << 30;

// Assembles the value from the highest byte down, so the host's byte order plays no part: 20 03 00
// 00 (hex) gives 0x320, 800. The cast to unsigned char keeps a byte of 0x80 or more from being
// sign-extended over the others.
std::uint32_t littleEndian32(const char *bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

}  // namespace

// The first candidate that is an executable file wins. When none is, the installed path is
// answered anyway, so a path from here is no proof that the program exists.
QString PKWPdfPageLaunchPath(const QString &applicationDir)
{
    const QString nextToProgram =
        QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/peekwell/peekwell-pdf-page"));
    QString installed = QString::fromUtf8(PEEKWELL_PDF_PAGE_PATH);
    const QString inBuildTree = QString::fromUtf8(PEEKWELL_PDF_PAGE_BUILD_PATH);
    for (const QString &candidate : {nextToProgram, installed, inBuildTree}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable()) {
            return candidate;
        }
    }
    return installed;
}

std::optional<QImage> PKWDecodePageImage(const QByteArray &output, QSize maxSize)
{
    constexpr auto kMagicBytes = qsizetype(sizeof kPKWPageImageMagic);
    if (output.size() < qsizetype(kPKWPageImageHeaderBytes) ||
        std::memcmp(output.constData(), kPKWPageImageMagic, kMagicBytes) != 0) {
        return std::nullopt;
    }
    const std::uint32_t width = littleEndian32(output.constData() + kMagicBytes);
    const std::uint32_t height = littleEndian32(output.constData() + kMagicBytes + 4);
    // The limits are checked for sign before they are cast: -1 would become 4294967295 and admit
    // any width. With both sides within int, the byte count cannot wrap in 64 bits. The length
    // must match exactly: a 2 x 3 page is 16 + 24 = 40 bytes.
    if (width == 0 || height == 0 || maxSize.width() <= 0 || maxSize.height() <= 0 ||
        width > std::uint32_t(maxSize.width()) || height > std::uint32_t(maxSize.height()) ||
        std::uint64_t(output.size()) != PKWPageImageBytes(width, height)) {
        return std::nullopt;
    }
    QImage page(int(width), int(height), QImage::Format_ARGB32);
    if (page.isNull()) {
        return std::nullopt;
    }
    const qsizetype rowBytes = qsizetype(width) * qsizetype(kPKWPageImageBytesPerPixel);
    const char *row = output.constData() + kPKWPageImageHeaderBytes;
    // Rows arrive without gaps, while scanLine gives the address of each row in the image.
    for (int y = 0; y < int(height); ++y, row += rowBytes) {
        std::memcpy(page.scanLine(y), row, size_t(rowBytes));
    }
    return page;
}

PKWPageRenderer::PKWPageRenderer(QObject *parent) : QObject(parent) {}

PKWPageRenderer::~PKWPageRenderer()
{
    {
        // The flag is set under the mutex so that the worker cannot miss it between testing its
        // condition and going to sleep. The join comes after the lock is released, because the
        // worker takes the mutex again to finish its job.
        const std::lock_guard lock(_mutex);
        _stopping = true;
        _waiting.reset();
        if (_underWay) {
            _underWay->cancel();
        }
    }
    _wake.notify_one();
    if (_worker.joinable()) {
        _worker.join();
    }
}

void PKWPageRenderer::render(PKWPageRenderJob job)
{
    // Tickets start at 1, which leaves 0 to mean that no answer is awaited.
    _latest = ++_lastTicket;
    {
        const std::lock_guard lock(_mutex);
        if (_underWay) {
            _underWay->cancel();
        }
        // Overwrites a job still waiting: of three calls made during one run, only the third is
        // run next.
        _waiting = Work{std::move(job), _latest, std::make_shared<PKWRunCancellation>()};
    }
    _wake.notify_one();
    // A thread started here needs no wake-up: it finds _waiting already filled.
    if (!_worker.joinable()) {
        _worker = std::thread([this] { runWorker(); });
    }
}

void PKWPageRenderer::cancel()
{
    // Also disowns an answer already queued to this thread, which the cancellation can no longer
    // stop.
    _latest = 0;
    const std::lock_guard lock(_mutex);
    _waiting.reset();
    if (_underWay) {
        _underWay->cancel();
    }
}

void PKWPageRenderer::runWorker()
{
    for (;;) {
        Work work;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || _waiting.has_value(); });
            if (_stopping) {
                return;
            }
            // Taken and published as under way in one locked step, so cancel() finds a job in one
            // place or the other.
            work = std::move(*_waiting);
            _waiting.reset();
            _underWay = work.cancellation;
        }
        const PKWPageRenderJob &job = work.job;
        const std::uint64_t pageBytes =
            job.maxSize.isEmpty() ? 0
                                  : PKWPageImageBytes(std::uint32_t(job.maxSize.width()),
                                                      std::uint32_t(job.maxSize.height()));
        std::optional<QByteArray> output;
        // A page too large to read at once (a view of thousands of pixels on either side at a
        // high pixel ratio) is not rendered at all.
        if (pageBytes > 0 && pageBytes <= kMostPageBytes) {
            const PKWRunCancellationScope scope(work.cancellation);
            // 17 significant digits carry a double through text unchanged.
            output = PKWRunProcessForOutput(
                job.launchPath,
                {QString::number(job.resolution, 'g', 17), QString::number(job.maxSize.width()),
                 QString::number(job.maxSize.height()), job.pdfPath},
                std::uint32_t(pageBytes), std::chrono::milliseconds(kPKWToolRunTimeLimitMs),
                kPKWPageProgramAddressSpaceLimitBytes);
        }
        std::optional<QImage> page;
        if (output) {
            page = PKWDecodePageImage(*output, job.maxSize);
        }
        {
            const std::lock_guard lock(_mutex);
            _underWay.reset();
        }
        if (work.cancellation->isCancelled()) {
            continue;  // nobody waits for it
        }
        // _latest belongs to the renderer's thread, so the ticket is compared there, not here.
        QMetaObject::invokeMethod(
            this,
            [this, ticket = work.ticket, pixels = page.value_or(QImage())] {
                deliver(ticket, pixels);
            },
            Qt::QueuedConnection);
    }
}

void PKWPageRenderer::deliver(std::uint64_t ticket, const QImage &page)
{
    // A render replaced or cancelled after its program ended still sends its answer: dropped.
    if (ticket != _latest) {
        return;
    }
    // Cleared before the signal, so a slot sees isRendering() false and can start another render
    // without its ticket being wiped afterwards.
    _latest = 0;
    emit rendered(page);
}
