// SPDX-License-Identifier: MIT
#include "graphics/PopplerDocument.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace {

void dropPopplerMessage(const std::string &, void *) {}

}  // namespace

std::unique_ptr<poppler::document> PKWOpenPopplerDocument(const std::string &fileName)
{
    // Poppler writes its complaints about a broken file to standard error by default.
    poppler::set_debug_error_function(dropPopplerMessage, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(fileName));
    // A locked document answers nothing but its lock: asking it for pages is not safe.
    if (!document || document->is_locked()) {
        return nullptr;
    }
    return document;
}

std::unique_ptr<poppler::page> PKWFirstPage(const poppler::document &document)
{
    if (document.pages() < 1) {
        return nullptr;
    }
    return std::unique_ptr<poppler::page>(document.create_page(0));
}

PKWPageBoxes PKWBoxesOfPage(const poppler::page &page)
{
    // Poppler takes a media box written as [0 0 0 0] for a missing one and answers US Letter in
    // its place; its C++ binding gives no way to read the page's own entry, so such a page gets
    // a Letter-shaped window. A box with only one side of zero comes through as written.
    const poppler::rectf media = page.page_rect(poppler::media_box);
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    int rotation = 0;
    switch (page.orientation()) {
        case poppler::page::landscape: rotation = 90; break;
        case poppler::page::upside_down: rotation = 180; break;
        case poppler::page::seascape: rotation = 270; break;
        case poppler::page::portrait: rotation = 0; break;
    }
    return PKWPageBoxes{float(media.x()),      float(media.y()),     float(media.width()),
                        float(media.height()), float(crop.x()),      float(crop.y()),
                        float(crop.width()),   float(crop.height()), rotation};
}
