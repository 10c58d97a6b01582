// SPDX-License-Identifier: MIT
// The PDF reader on any bytes: the document is opened, its first page measured and, when that
// succeeds, rendered as the page program renders it and placed in its view. Nothing may crash
// or hang. The program reads the document through the PDF module; the module's poppler code is
// linked here as well, and run in this process, so that it is fuzzed too.
#include "graphics/PageRender.h"
#include "graphics/PdfPage.h"
#include "graphics/PictureContent.h"
#include "graphics/PopplerDocument.h"
#include "graphics/PreviewView.h"
#include "picture_fuzz_world.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page.h>

#include <QFile>
#include <QImage>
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
    const QString path = world.write("input.pdf", data, size);
    PKWPictureContent content = PKWPDFContentForPath(path);
    if (!content.succeeded()) {
        if (content.image || content.pdfDocument) {
            std::abort();
        }
        return 0;
    }
    if (!content.pdfDocument || content.image || !PKWPictureFuzzWorld::isWindowSize(content.size)) {
        std::abort();
    }
    // The module's and the page program's work, in this process so that it is fuzzed too.
    const std::unique_ptr<poppler::document> document =
        PKWOpenPopplerDocument(QFile::encodeName(path).toStdString());
    const std::unique_ptr<poppler::page> page = document ? PKWFirstPage(*document) : nullptr;
    if (!page || !content.pdfDocument->firstPage) {
        std::abort();  // the module found a first page
    }
    const std::optional<PKWPagePlacement> placement =
        PKWPlacePage(PKWBoxesOfPage(*page), content.size.width, content.size.height);
    if (placement && !placement->cropRect.isEmpty()) {
        (void)PKWRenderPage(*page, 72.0 * placement->scale);
    }
    // The view places the page; with no file to hand the page program it renders nothing.
    PKWPreviewView view;
    view.resize(qRound(content.size.width), qRound(content.size.height));
    content.pdfDocument->path.clear();
    view.setPDFDocument(std::move(content.pdfDocument));
    QImage target(view.size(), QImage::Format_RGB32);
    view.render(&target);
    return 0;
}
