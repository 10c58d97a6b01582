// SPDX-License-Identifier: MIT
// The image reader on any bytes: the file is decoded and shrunk and, when that succeeds, drawn
// in its view. Nothing may crash, and nothing may allocate past the decoder's limit.
#include "graphics/PictureContent.h"
#include "graphics/PreviewView.h"
#include "graphics/Thumbnail.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The view is a widget: painting it needs the application object, nothing else.
struct FuzzWorld {
    FuzzWorld()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "image_fuzz";
        static char *argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
    }
    QApplication *application;
    QTemporaryDir dir;
};

// The fitted size always lies within the smallest and the largest window.
bool isWindowSize(PKWSize size)
{
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 200 &&
           size.width <= 760 && size.height >= 150 && size.height <= 600;
}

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
    PKWPictureContent content = PKWImageContentForPath(path);
    if (!content.succeeded()) {
        if (content.image || content.pdfDocument) {
            std::abort();
        }
        return 0;
    }
    if (!content.image || content.pdfDocument || !isWindowSize(content.size) ||
        std::max(content.image->width(), content.image->height()) > kPKWThumbnailMaxPixelSize) {
        std::abort();
    }
    PKWPreviewView view;
    view.resize(qRound(content.size.width), qRound(content.size.height));
    view.setImage(std::move(content.image));
    QImage target(view.size(), QImage::Format_RGB32);
    view.render(&target);
    return 0;
}
