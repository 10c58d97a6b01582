// SPDX-License-Identifier: MIT
// The image builder on any bytes: the file is decoded, shrunk and, when that succeeds, drawn in
// its view. Nothing may crash, and nothing may allocate past the decoder's limit.
#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "graphics/PreviewView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class SilentLog final : public PKWLogPort {
public:
    void writeLine(const QString &) override {}
};

struct FuzzWorld {
    FuzzWorld()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "image_fuzz";
        static char *argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        ports.log = &log;
        delegate = new PKWAppDelegate(ports);
    }
    QApplication *application;
    QTemporaryDir dir;
    SilentLog log;
    PKWPorts ports;
    PKWAppDelegate *delegate;
};

}  // namespace

// Fontconfig keeps what poppler's and Qt's font lookups ask of it until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static FuzzWorld world;
    // No extension: the reader then picks its decoder by the content alone.
    const QString path = world.dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::abort();
    }
    file.close();
    if (world.delegate->buildImageWindowForPath(path, QStringLiteral("input"))) {
        auto *view = qobject_cast<PKWPreviewView *>(world.delegate->window()->contentView());
        if (!view || !view->image() ||
            std::max(view->image()->width(), view->image()->height()) > 760) {
            std::abort();
        }
        QImage target(view->size(), QImage::Format_RGB32);
        view->render(&target);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
