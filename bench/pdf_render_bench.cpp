// SPDX-License-Identifier: MIT
// A US Letter page drawn at its fitted size (464 x 600) against `pdftoppm` rendering page 1 to
// the same pixel size, on the same file in the same run. The view has the page rendered by the
// page program (a process of its own, like pdftoppm) and paints what came.
#include "graphics/PictureContent.h"
#include "graphics/PreviewView.h"
#include "one_page_pdf.h"
#include "recording_reporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

extern char **environ;

namespace {

QString gLetterPath;
constexpr int kViewWidth = 464;  // the fitted 463.6 x 600, as the window rounds it
constexpr int kViewHeight = 600;

// One US Letter page of running text in Helvetica with a few filled and stroked shapes.
QByteArray letterPage()
{
    QByteArray content = "0.9 0.9 1 rg 36 36 540 720 re f 0 0 0.6 RG 2 w 36 36 540 720 re S\n";
    const QByteArray line = "(The quick brown fox jumps over the lazy dog; 0123456789.) Tj T*\n";
    content += "BT /F1 10 Tf 12 TL 54 740 Td 0 g\n";
    for (int i = 0; i < 56; ++i) {
        content += line;
    }
    content += "ET\n";
    for (int i = 0; i < 20; ++i) {
        content += "1 0 0 rg " + QByteArray::number(60 + i * 24) + " 60 m " +
                   QByteArray::number(80 + i * 24) + " 90 l " + QByteArray::number(100 + i * 24) +
                   " 60 l f\n";
    }
    return PKWBenchOnePagePDF(content);
}

bool runQuietly(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// pdftoppm loads the file and renders page 1 to a PPM image on its standard output.
void BM_Pdftoppm(benchmark::State &state, int width, int height)
{
    const std::vector<std::string> arguments = {"pdftoppm",
                                                "-f",
                                                "1",
                                                "-l",
                                                "1",
                                                "-scale-to-x",
                                                std::to_string(width),
                                                "-scale-to-y",
                                                std::to_string(height),
                                                gLetterPath.toStdString()};
    for (auto _ : state) {
        if (!runQuietly(arguments)) {
            state.SkipWithError("pdftoppm failed (is poppler-utils installed?)");
            return;
        }
    }
}

// Paints the view until its page has come: the first paint asks for it, the page program
// renders it, and the paint after its answer draws it. Answers whether it came.
bool paintWithPage(PKWPreviewView &view, QImage &target)
{
    view.render(&target);
    if (view.isRenderingPage()) {
        QEventLoop loop;
        QObject::connect(&view, &PKWPreviewView::pageRendered, &loop, &QEventLoop::quit);
        loop.exec();
    }
    view.render(&target);
    return !view.isRenderingPage() &&
           target.pixelColor(kViewWidth / 2, kViewHeight / 2) != QColor(Qt::white);
}

// One paint of the view once its page has come, as at every expose: the held page drawn.
void BM_PaintFittedView(benchmark::State &state)
{
    PKWPreviewView view;
    view.resize(kViewWidth, kViewHeight);
    view.setPDFDocument(PKWPDFContentForPath(gLetterPath).pdfDocument);
    QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
    if (!paintWithPage(view, target)) {
        state.SkipWithError("the page did not come");
        return;
    }
    for (auto _ : state) {
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// What pdftoppm does as a whole: load the document (and measure its first page, as the preview
// does), render page 1 to pixels (in the page program) and draw them.
void BM_LoadAndPaint(benchmark::State &state)
{
    QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        PKWPreviewView view;
        view.resize(kViewWidth, kViewHeight);
        PKWPictureContent content = PKWPDFContentForPath(gLetterPath);
        if (!content.pdfDocument) {
            state.SkipWithError("the document did not load");
            return;
        }
        view.setPDFDocument(std::move(content.pdfDocument));
        if (!paintWithPage(view, target)) {
            state.SkipWithError("the page did not come");
            return;
        }
        benchmark::DoNotOptimize(target.constBits());
    }
}

BENCHMARK_CAPTURE(BM_Pdftoppm, fitted, kViewWidth, kViewHeight)->Unit(benchmark::kMillisecond);
// pdftoppm's fixed cost (start, font set-up, parsing) with next to nothing to render: it is part
// of the peer's figure, while our process has paid it before the preview.
BENCHMARK_CAPTURE(BM_Pdftoppm, one_pixel, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFittedView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    gLetterPath = dir.filePath(QStringLiteral("letter.pdf"));
    QFile file(gLetterPath);
    const QByteArray bytes = letterPage();
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return 1;
    }
    file.close();

    PKWBenchRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto peer = reporter.perIteration.find("BM_Pdftoppm/fitted");
    if (peer == reporter.perIteration.end() || peer->second <= 0) {
        return 0;
    }
    std::printf("\n%-34s %10s %12s %7s %7s\n", "what", "ours_ms", "pdftoppm_ms", "ratio", "target");
    for (const char *name : {"BM_LoadAndPaint", "BM_PaintFittedView"}) {
        const auto ours = reporter.perIteration.find(name);
        if (ours != reporter.perIteration.end()) {
            std::printf("%-34s %10.2f %12.2f %7.2f %7s\n", name, ours->second, peer->second,
                        ours->second / peer->second, "1.20");
        }
    }
    return 0;
}
