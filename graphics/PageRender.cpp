// SPDX-License-Identifier: MIT
#include "graphics/PageRender.h"

#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

poppler::image PKWRenderPage(const poppler::page &page, double resolution)
{
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    // Poppler turns the page by its own rotation entry.
    return renderer.render_page(&page, resolution, resolution);
}
