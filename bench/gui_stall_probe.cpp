// SPDX-License-Identifier: MIT
// How long the GUI thread stops while a preview shows a file that takes long to read, decode,
// convert or draw: the PDF pages poppler takes for ever to draw, a large photo, a progressive
// JPEG claiming a huge image, the most text a preview shows, a long web page. Each is shown
// through the preview controller on the offscreen platform, as the program shows it, while a
// 5 ms timer on the GUI thread notes the longest gap between two of its ticks: over the first
// few seconds from the request, and then over the dismissal (while the page may still be being
// rendered or the document converted) and the moment after. A thread of its own ends the probe with
// the gap it has seen so far when the GUI thread stays stopped past a minute.
//
// Usage: gui_stall_probe [SECONDS [FILE-NAME...]]   (default 3: how long each file is watched;
//        the file names, as printed, pick some of the files)
// Prints, for each file, two rows (while shown, at the view's end): what, the longest gap (ms),
// the budget (ms), their ratio, the largest acceptable ratio.
#include "graphics/HostilePdfs.h"
#include "one_page_pdf.h"
#include "platform/Log.h"
#include "preview/PreviewController.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kTickMs = 5;
constexpr double kBudgetMs = 50;
constexpr int kGiveUpSeconds = 60;
// After the view is gone, the timer runs this much longer, so a slow destruction shows.
constexpr int kAfterDestructionMs = 200;

class QuietLog : public PKWLogPort {
public:
    void writeLine(const QString &) override {}
};

void printRow(const char *what, double gapMs, bool gaveUp)
{
    std::printf("%-52s %10.1f %8.1f %8.2f %7.2f%s\n", what, gapMs, kBudgetMs, gapMs / kBudgetMs,
                1.0, gaveUp ? "   (gave up: the GUI thread is still stopped)" : "");
    std::fflush(stdout);
}

struct Gaps {
    double whileShownMs = 0;
    double atTheEndMs = 0;
};

QByteArray rowName(int phase, const char *name)
{
    return QByteArray(phase == 0 ? "GUI stop while shown, " : "GUI stop at dismissal, ") + name;
}

// One file: shown, watched, closed. Answers the longest gaps between ticks.
Gaps longestGaps(const QString &path, const char *name, int seconds)
{
    QuietLog log;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastTick{0};
    // While shown, then from the view's destruction on.
    std::atomic<int> phase{0};
    qint64 longest[2] = {0, 0};
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        qint64 &phaseLongest = longest[phase.load()];
        phaseLongest = std::max(phaseLongest, now - lastTick.load());
        lastTick.store(now);
    });

    // The watchdog: a GUI thread stopped for longer than anything worth waiting for.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 stopped = clock.nsecsElapsed() - lastTick.load();
            if (stopped > qint64{kGiveUpSeconds} * 1000000000) {
                printRow(rowName(phase.load(), name).constData(), double(stopped) / 1e6,
                         /*gaveUp=*/true);
                std::_Exit(1);
            }
        }
    });

    lastTick.store(clock.nsecsElapsed());
    ticker.start(kTickMs);
    QEventLoop loop;
    PKWPorts ports;
    ports.log = &log;
    PKWPreviewController controller(ports);
    QTimer::singleShot(0, &loop, [&] {
        if (!controller.showPreviewForPath(path, false)) {
            std::fprintf(stderr, "gui_stall_probe: %s is of no kind shown\n", name);
            loop.quit();
            return;
        }
        QTimer::singleShot(seconds * 1000, &loop, [&loop, &phase, &controller] {
            phase.store(1);
            controller.dismissPreview();
            QTimer::singleShot(kAfterDestructionMs, &loop, &QEventLoop::quit);
        });
    });
    loop.exec();
    ticker.stop();
    done.store(true);
    watchdog.join();
    return Gaps{double(longest[0]) / 1e6, double(longest[1]) / 1e6};
}

// One US Letter page with a few shapes and a line of text: drawn in a moment.
QByteArray ordinaryPage()
{
    const QByteArray content =
        "0 0 1 rg 36 36 100 100 re f BT /F1 24 Tf 72 700 Td (An ordinary page) Tj ET";
    return PKWBenchOnePagePDF(content);
}

// A photo's size, as a camera writes it: 6000 x 4000, with detail for the decoder to work on.
QByteArray photo(bool progressive)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (y * 3) & 0xff);
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return buffer.data();
}

// A progressive JPEG whose frame header claims 16 000 x 16 000 pixels.
QByteArray progressiveClaim()
{
    QByteArray bytes = photo(true);
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    if (frame >= 0) {
        bytes[frame + 5] = char(16000 >> 8);
        bytes[frame + 6] = char(16000 & 0xff);
        bytes[frame + 7] = char(16000 >> 8);
        bytes[frame + 8] = char(16000 & 0xff);
    }
    return bytes;
}

// The most text a preview shows: 64 KiB of source code, in many short lines.
QByteArray sourceText()
{
    QByteArray text;
    for (int line = 0; text.size() < 65536; ++line) {
        text += "    result += compute(value_" + QByteArray::number(line) + ", offset);\n";
    }
    return text.left(65536);
}

// A 5 MB web page for the converter.
QByteArray longPage()
{
    QByteArray page = "<html><body>";
    while (page.size() < 5 * 1024 * 1024) {
        page += "<p>A paragraph of a long page, with <b>some</b> markup in it.</p>\n";
    }
    return page + "</body></html>";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    std::printf("%-52s %10s %8s %8s %7s\n", "what", "gap_ms", "budget", "ratio", "target");
    QList<std::pair<QByteArray, QByteArray>> files = {{"ordinary.pdf", ordinaryPage()}};
    for (const PKWHostilePdf &hostile : PKWHostilePdfs()) {
        files.append({hostile.name, PKWMakeHostilePdf(hostile.kind)});
    }
    files.append({"photo-6000x4000.jpg", photo(false)});
    files.append({"progressive-claim-16000.jpg", progressiveClaim()});
    files.append({"source-64KiB.txt", sourceText()});
    files.append({"page-5MB.html", longPage()});
    const QStringList picked = application.arguments().mid(2);
    for (const auto &[name, bytes] : files) {
        if (!picked.isEmpty() && !picked.contains(QString::fromUtf8(name))) {
            continue;
        }
        const QString path = dir.filePath(QString::fromUtf8(name));
        if (!writeFile(path, bytes)) {
            return 1;
        }
        const Gaps gaps = longestGaps(path, name.constData(), seconds);
        printRow(rowName(0, name.constData()).constData(), gaps.whileShownMs, false);
        printRow(rowName(1, name.constData()).constData(), gaps.atTheEndMs, false);
    }
    return 0;
}
