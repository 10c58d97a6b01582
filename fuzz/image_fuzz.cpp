// SPDX-License-Identifier: MIT
// The image reader on any bytes: the file is decoded and shrunk and, when that succeeds, drawn
// in its view. Nothing may crash, and nothing may allocate past the decoder's limit.
#include "graphics/PictureContent.h"
#include "graphics/PreviewView.h"
#include "graphics/Thumbnail.h"
#include "picture_fuzz_world.h"

#include <QImage>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Fontconfig keeps what poppler's and Qt's font lookups ask of it until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static PKWPictureFuzzWorld world;
    // No extension: the reader then picks its decoder by the content alone.
    const QString path = world.write("input", data, size);
    PKWPictureContent content = PKWImageContentForPath(path);
    if (!content.succeeded()) {
        if (content.image || content.pdfDocument) {
            std::abort();
        }
        return 0;
    }
    if (!content.image || content.pdfDocument || !PKWPictureFuzzWorld::isWindowSize(content.size) ||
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
