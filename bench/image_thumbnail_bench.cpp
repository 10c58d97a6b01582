// SPDX-License-Identifier: MIT
// The thumbnail of a 6000 x 4000 JPEG against libjpeg-turbo's own floor, `djpeg -scale 1/8`
// on the same file in the same run; the whole preview of a 4000 x 3000 WebP against the same
// picture as a JPEG; and, through the controller as a show runs, that WebP's first frame (the
// window first painted at its final size) and its full picture (first painted with the
// picture in it) against the same JPEG's, with a PNG and a TIFF of the picture beside them.
#include "graphics/PreviewView.h"
#include "graphics/Thumbnail.h"
#include "image_bench_files.h"
#include "platform/Log.h"
#include "preview/Placement.h"
#include "preview/PreviewContent.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "recording_reporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

extern char **environ;

namespace {

QString gPhotoPath;
QString gTinyPath;
QString gWebPPath;
QString gSameJPEGPath;
QString gSamePNGPath;
QString gSameTIFFPath;

class SilentLog final : public PKWLogPort {
public:
    void writeLine(const QString &) override {}
};

// Runs a program with its output to the null device and waits for it.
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

void BM_Djpeg(benchmark::State &state, const QString *path)
{
    const std::vector<std::string> arguments = {"djpeg", "-scale", "1/8", path->toStdString()};
    for (auto _ : state) {
        if (!runQuietly(arguments)) {
            state.SkipWithError("djpeg failed (is libjpeg-turbo-progs installed?)");
            return;
        }
    }
}

void BM_Thumbnail(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<QImage> thumbnail = PKWReadThumbnail(gPhotoPath);
        if (!thumbnail) {
            state.SkipWithError("no thumbnail");
            return;
        }
        benchmark::DoNotOptimize(thumbnail);
    }
}

// The whole preview: thumbnail, view and window. The window is made once and each view put in
// it as a shown preview's is; it is never shown, so no window system work is timed.
void BM_ImagePreviewOf(benchmark::State &state, const QString *path)
{
    SilentLog log;
    PKWPreviewWindow window;
    for (auto _ : state) {
        std::optional<PKWPreviewContent> content =
            PKWPreviewContentForPath(*path, PKWKindImage, QString(), log);
        if (!content) {
            state.SkipWithError("the preview failed");
            return;
        }
        window.setContentView(std::move(content->view));
        PKWSetContentSize(window, QSize(qRound(content->size.width), qRound(content->size.height)));
        // Let the window delete the view it gave up, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Watches a shown preview's paints: when the window was first painted at the preview's final
// size, and when first with the picture in it.
class PaintWatch final : public QObject {
public:
    PaintWatch(const PKWPreviewController &controller, QSize finalSize)
        : _controller(controller), _finalSize(finalSize)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool framePainted = false;
    bool picturePainted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const PKWPreviewWindow *window = _controller.window();
        if (event->type() != QEvent::Paint || !window || !window->isVisible() ||
            (watched != window && watched != window->contentView())) {
            return false;
        }
        if (window->contentView() && window->contentView()->size() == _finalSize) {
            framePainted = true;
            const auto *view = qobject_cast<const PKWPreviewView *>(window->contentView());
            picturePainted = picturePainted || (watched == view && view->image());
        }
        return false;
    }

private:
    const PKWPreviewController &_controller;
    QSize _finalSize;
};

// Each show waits for its decode's end, untimed; the manual time alone would ask for hundreds.
constexpr int kShowIterations = 8;

// A show of the picture at path, as the viewer and the agent start it, timed from the request
// to the first frame (toPicture false) or to the full picture. Each iteration starts with the
// preview dismissed and waits, untimed, for the show's end.
void BM_ShowOf(benchmark::State &state, const QString *path, bool toPicture)
{
    SilentLog log;
    PKWPorts ports;
    ports.log = &log;
    PKWPreviewController controller(ports);
    const std::optional<PKWPreviewContent> content =
        PKWPreviewContentForPath(*path, PKWKindImage, QString(), log);
    if (!content) {
        state.SkipWithError("the preview failed");
        return;
    }
    const QSize finalSize(qRound(content->size.width), qRound(content->size.height));
    for (auto _ : state) {
        PaintWatch watch(controller, finalSize);
        QElapsedTimer clock;
        clock.start();
        if (!controller.showPreviewOfKind(*path, PKWKindImage, /*keepingPlacement=*/false)) {
            state.SkipWithError("the show did not start");
            return;
        }
        while (!(toPicture ? watch.picturePainted : watch.framePainted) &&
               clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        while (controller.showPending()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!watch.picturePainted || !controller.previewVisible()) {
            state.SkipWithError("the picture was never painted");
            return;
        }
        controller.dismissPreview();
        QCoreApplication::processEvents();
    }
}

BENCHMARK_CAPTURE(BM_Djpeg, photo, &gPhotoPath)->Unit(benchmark::kMillisecond);
// What starting djpeg costs by itself: it is part of the peer's figure.
BENCHMARK_CAPTURE(BM_Djpeg, tiny, &gTinyPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImagePreviewOf, photo, &gPhotoPath)
    ->Name("BM_ImagePreview")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImagePreviewOf, webp, &gWebPPath)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImagePreviewOf, jpeg, &gSameJPEGPath)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, first_frame_webp, &gWebPPath, false)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, first_frame_jpeg, &gSameJPEGPath, false)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, first_frame_png, &gSamePNGPath, false)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, first_frame_tiff, &gSameTIFFPath, false)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, full_picture_webp, &gWebPPath, true)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, full_picture_jpeg, &gSameJPEGPath, true)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, full_picture_png, &gSamePNGPath, true)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOf, full_picture_tiff, &gSameTIFFPath, true)
    ->UseManualTime()
    ->Iterations(kShowIterations)
    ->Unit(benchmark::kMillisecond);

// TIFF as scanners and cameras write it: LZW-compressed (Qt's writer's compression 1).
bool writeLZWTIFF(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "tiff");
    writer.setCompression(1);
    return writer.write(image);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    gPhotoPath = dir.filePath(QStringLiteral("photo.jpg"));
    gTinyPath = dir.filePath(QStringLiteral("tiny.jpg"));
    gWebPPath = dir.filePath(QStringLiteral("photo.webp"));
    gSameJPEGPath = dir.filePath(QStringLiteral("photo-4000.jpg"));
    gSamePNGPath = dir.filePath(QStringLiteral("photo-4000.png"));
    gSameTIFFPath = dir.filePath(QStringLiteral("photo-4000.tiff"));
    const QImage photo4000 = PKWBenchPhoto(4000, 3000);
    if (!dir.isValid() ||
        !PKWWriteBenchPicture(PKWBenchPhoto(6000, 4000), gPhotoPath, "jpeg", 90) ||
        !PKWWriteBenchPicture(PKWBenchPhoto(8, 8), gTinyPath, "jpeg", 90) ||
        !PKWWriteBenchPicture(photo4000, gWebPPath, "webp", 90) ||
        !PKWWriteBenchPicture(photo4000, gSameJPEGPath, "jpeg", 90) ||
        !PKWWriteBenchPicture(photo4000, gSamePNGPath, "png", 10) ||
        !writeLZWTIFF(photo4000, gSameTIFFPath)) {
        return 1;
    }

    PKWBenchRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto webp = reporter.perIteration.find("BM_ImagePreviewOf/webp");
    const auto jpeg = reporter.perIteration.find("BM_ImagePreviewOf/jpeg");
    if (webp != reporter.perIteration.end() && jpeg != reporter.perIteration.end() &&
        jpeg->second > 0) {
        std::printf(
            "\n4000x3000 preview: WebP %.1f ms, same JPEG %.1f ms, ratio %.2f (target 1.50)\n",
            webp->second, jpeg->second, webp->second / jpeg->second);
    }
    // The names the library gives the show benchmarks, past their own.
    const std::string kShowSuffix =
        "/iterations:" + std::to_string(kShowIterations) + "/manual_time";
    for (const char *what : {"first_frame", "full_picture"}) {
        const auto webpShow =
            reporter.perIteration.find(std::string("BM_ShowOf/") + what + "_webp" + kShowSuffix);
        const auto jpegShow =
            reporter.perIteration.find(std::string("BM_ShowOf/") + what + "_jpeg" + kShowSuffix);
        if (webpShow != reporter.perIteration.end() && jpegShow != reporter.perIteration.end() &&
            jpegShow->second > 0) {
            std::printf("4000x3000 show, %s: WebP %.1f ms, same JPEG %.1f ms, ratio %.2f\n", what,
                        webpShow->second, jpegShow->second, webpShow->second / jpegShow->second);
        }
    }
    const auto peer = reporter.perIteration.find("BM_Djpeg/photo");
    if (peer == reporter.perIteration.end() || peer->second <= 0) {
        return 0;
    }
    std::printf("\n%-34s %10s %10s %7s %7s\n", "what", "ours_ms", "djpeg_ms", "ratio", "target");
    for (const char *name : {"BM_Thumbnail", "BM_ImagePreview"}) {
        const auto ours = reporter.perIteration.find(name);
        if (ours != reporter.perIteration.end()) {
            std::printf("%-34s %10.1f %10.1f %7.2f %7s\n", name, ours->second, peer->second,
                        ours->second / peer->second, "1.20");
        }
    }
    return 0;
}
