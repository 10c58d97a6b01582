// SPDX-License-Identifier: MIT
// How long the GUI thread stops while a preview shows a PDF page that poppler takes for ever to
// draw. Each file of the hostile set (and an ordinary page, for comparison) is shown in its
// preview view on the offscreen platform, as the preview builds it, while a 5 ms timer on the
// GUI thread notes the longest gap between two of its ticks: over the first few seconds from
// the show, and then over the view's destruction (while its page is still being rendered) and
// the moment after. A thread of its own ends the probe with the gap it has seen so far when the
// GUI thread stays stopped past a minute.
//
// Usage: gui_stall_probe [SECONDS [FILE-NAME...]]   (default 3: how long each file is watched;
//        the file names, as printed, pick some of the files)
// Prints, for each file, two rows (while shown, at the view's end): what, the longest gap (ms),
// the budget (ms), their ratio, the largest acceptable ratio.
#include "graphics/HostilePdfs.h"
#include "platform/Log.h"
#include "preview/PreviewContent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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
    std::printf("%-44s %10.1f %8.1f %8.2f %7.2f%s\n", what, gapMs, kBudgetMs, gapMs / kBudgetMs,
                1.0, gaveUp ? "   (gave up: the GUI thread is still stopped)" : "");
    std::fflush(stdout);
}

struct Gaps {
    double whileShownMs = 0;
    double atTheEndMs = 0;
};

QByteArray rowName(int phase, const char *name)
{
    return QByteArray(phase == 0 ? "GUI stop while shown, " : "GUI stop at the view's end, ") +
           name;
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
    QTimer::singleShot(0, &loop, [&] {
        std::optional<PKWPreviewContent> content =
            PKWPreviewContentForPath(path, PKWKindPDF, QString(), log);
        if (!content) {
            std::fprintf(stderr, "gui_stall_probe: %s was not shown\n", name);
            loop.quit();
            return;
        }
        std::shared_ptr<QWidget> view(std::move(content->view));
        view->show();
        QTimer::singleShot(seconds * 1000, &loop, [&loop, &phase, view]() mutable {
            phase.store(1);
            view.reset();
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
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray file = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(file.size());
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = file.size();
    file += "xref\n0 6\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    file +=
        "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return file;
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
    std::printf("%-44s %10s %8s %8s %7s\n", "what", "gap_ms", "budget", "ratio", "target");
    QList<std::pair<QByteArray, QByteArray>> files = {{"ordinary.pdf", ordinaryPage()}};
    for (const PKWHostilePdf &hostile : PKWHostilePdfs()) {
        files.append({hostile.name, PKWMakeHostilePdf(hostile.kind)});
    }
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
