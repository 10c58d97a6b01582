// SPDX-License-Identifier: MIT
// PDF pages rendered in the page program (peekwell-pdf-page), on a thread of its own: poppler
// cannot be stopped from outside, and a page can take it minutes or never end, so it never
// runs in our process. A render is cancelled by killing its program.
#pragma once

#include "platform/BuildConfig.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class PKWRunCancellation;

// The address space the page program may take (RLIMIT_AS). An ordinary page takes poppler
// less than 64 MiB; a page whose images claim more (a JBIG2 region of 60 000 x 60 000 pixels,
// 450 MB a bitmap) is rendered without them, or not at all, instead of taking the desktop's
// memory, and a program killed while it renders is gone at once: the kernel frees little.
// None in a sanitizer build, whose programs reserve far more for the sanitizer alone.
inline constexpr std::uint64_t kPKWPageProgramAddressSpaceLimitBytes =
    PEEKWELL_SANITIZED ? 0 : std::uint64_t{256} << 20;

// Where the page program is: beside the program in the install layout (bin/ and
// libexec/peekwell/), else the configured install path, else the build tree's.
QString PKWPdfPageLaunchPath(const QString &applicationDir);

// The page in the page program's output (graphics/PageRender.h), as a Format_ARGB32 image; nothing
// when the output is not exactly one page of at most maxSize pixels.
std::optional<QImage> PKWDecodePageImage(const QByteArray &output, QSize maxSize);

// One render: page 1 of the PDF at pdfPath, at resolution dots per inch, at most maxSize pixels.
struct PKWPageRenderJob {
    QString launchPath;
    QString pdfPath;
    double resolution = 0;
    QSize maxSize;
};

// Runs the page program for one job at a time through the process port, with the tools' time
// bound (kPKWToolRunTimeLimitMs), an output cap of the page's pixels and the address space
// above. Lives on the thread
// that made it; its worker thread starts with the first render and is joined when it is
// destroyed, which cancels what is under way first, so that takes a moment only.
class PKWPageRenderer : public QObject {
    Q_OBJECT

public:
    explicit PKWPageRenderer(QObject *parent = nullptr);
    ~PKWPageRenderer() override;
    PKWPageRenderer(const PKWPageRenderer &) = delete;
    PKWPageRenderer &operator=(const PKWPageRenderer &) = delete;

    // Starts job in place of the render under way or waiting, which is cancelled.
    void render(PKWPageRenderJob job);
    // Cancels the render under way (its program is killed at once) and the one waiting. Neither
    // answers any more.
    void cancel();
    // Whether a render was started and has neither answered nor been cancelled.
    bool isRendering() const { return _latest != 0; }

signals:
    // The latest render's answer, on the renderer's thread: its page, or a null image when the
    // program could not render it in time (or at all).
    void rendered(const QImage &page);

private:
    struct Work {
        PKWPageRenderJob job;
        std::uint64_t ticket = 0;
        std::shared_ptr<PKWRunCancellation> cancellation;
    };

    void runWorker();
    void deliver(std::uint64_t ticket, const QImage &page);

    // Only on the renderer's thread: the ticket of the render whose answer is awaited, 0 when
    // none is.
    std::uint64_t _latest = 0;
    std::uint64_t _lastTicket = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<Work> _waiting;                   // under _mutex
    std::shared_ptr<PKWRunCancellation> _underWay;  // under _mutex
    bool _stopping = false;                         // under _mutex
    std::thread _worker;
};
