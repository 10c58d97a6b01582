// SPDX-License-Identifier: MIT
// The text preview of a 64 KiB file, in process: read, decode, measure, make the view and put
// it in the window.
#include "platform/Log.h"
#include "preview/Placement.h"
#include "preview/PreviewContent.h"
#include "preview/PreviewWindow.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

class SilentLog final : public PKWLogPort {
public:
    void writeLine(const QString &) override {}
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::abort();
    }
}

QByteArray sourceLikeText(qsizetype size)
{
    const QByteArray line =
        "    for (int i = 0; i < count; ++i) { total += values[i]; }  // 日本語\n";
    QByteArray text;
    while (text.size() < size) {
        text += line;
    }
    text.truncate(size);
    return text;
}

void BM_TextPreview64KiB(benchmark::State &state, const QByteArray &content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.txt"));
    writeFile(path, content);
    SilentLog log;
    // Made once and never shown: each view is put in it as a shown preview's is, and no window
    // system work is timed.
    PKWPreviewWindow window;
    for (auto _ : state) {
        std::optional<PKWPreviewContent> preview =
            PKWPreviewContentForPath(path, PKWKindText, QString(), log);
        if (!preview) {
            state.SkipWithError("the preview failed");
            return;
        }
        window.setContentView(std::move(preview->view));
        PKWSetContentSize(window, QSize(qRound(preview->size.width), qRound(preview->size.height)));
        // Let the window delete the view it gave up, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}

BENCHMARK_CAPTURE(BM_TextPreview64KiB, utf8_source, sourceLikeText(65536))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextPreview64KiB, one_long_line, QByteArray(65536, 'x'))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
