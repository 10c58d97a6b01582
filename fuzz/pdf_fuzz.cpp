// SPDX-License-Identifier: MIT
// The PDF builder on any bytes: the document is opened, its first page measured and, when that
// succeeds, painted in its view. Nothing may crash or hang.
#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "graphics/PreviewView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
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
        static char name[] = "pdf_fuzz";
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
    const QString path = world.dir.filePath(QStringLiteral("input.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::abort();
    }
    file.close();
    if (world.delegate->buildPDFWindowForPath(path, QStringLiteral("input.pdf"))) {
        auto *view = qobject_cast<PKWPreviewView *>(world.delegate->window()->contentView());
        const QSize size = world.delegate->window()->size();
        if (!view || !view->pdfDocument() || size.width() < 200 || size.width() > 760 ||
            size.height() < 150 || size.height() > 600) {
            std::abort();
        }
        view->resize(size);
        QImage target(size, QImage::Format_RGB32);
        view->render(&target);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
