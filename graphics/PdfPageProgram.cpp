// SPDX-License-Identifier: MIT
// The page program: renders page 1 of a PDF and writes it to standard output as
// graphics/PageRender.h describes, so that a page poppler takes minutes over, or never ends,
// costs the preview nothing but a process it can kill.
//
// Usage: peekwell-pdf-page RESOLUTION MAX-WIDTH MAX-HEIGHT FILE
//   RESOLUTION is in dots per inch; a page that comes out larger than MAX-WIDTH x MAX-HEIGHT
//   pixels is not written. Exit status 0 when the page was written, 1 when the document or its
//   page could not be read or rendered, 2 for bad arguments.
#include "graphics/PageRender.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kWritten = 0;
constexpr int kNotRendered = 1;
constexpr int kBadArguments = 2;
// Larger than any screen's page: the view asks for far less.
constexpr long kMostPixelsPerSide = 1L << 15;

void dropPopplerMessage(const std::string &, void *) {}

bool parseResolution(const char *text, double &resolution)
{
    char *end = nullptr;
    errno = 0;
    resolution = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(resolution) && resolution > 0;
}

bool parseSide(const char *text, long &side)
{
    char *end = nullptr;
    errno = 0;
    side = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && side > 0 && side <= kMostPixelsPerSide;
}

void putLittleEndian32(unsigned char *into, unsigned long value)
{
    for (int i = 0; i < 4; ++i) {
        into[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xffU);
    }
}

bool writePage(const poppler::image &image)
{
    const auto width = static_cast<unsigned long>(image.width());
    const auto height = static_cast<unsigned long>(image.height());
    unsigned char header[kPKWPageImageHeaderBytes];
    for (std::size_t i = 0; i < sizeof kPKWPageImageMagic; ++i) {
        header[i] = static_cast<unsigned char>(kPKWPageImageMagic[i]);
    }
    putLittleEndian32(header + sizeof kPKWPageImageMagic, width);
    putLittleEndian32(header + sizeof kPKWPageImageMagic + 4, height);
    if (std::fwrite(header, 1, sizeof header, stdout) != sizeof header) {
        return false;
    }
    const std::size_t rowBytes = width * kPKWPageImageBytesPerPixel;
    const char *row = image.const_data();
    for (unsigned long y = 0; y < height; ++y, row += image.bytes_per_row()) {
        if (std::fwrite(row, 1, rowBytes, stdout) != rowBytes) {
            return false;
        }
    }
    return std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    double resolution = 0;
    long maxWidth = 0;
    long maxHeight = 0;
    if (argc != 5 || !parseResolution(argv[1], resolution) || !parseSide(argv[2], maxWidth) ||
        !parseSide(argv[3], maxHeight)) {
        std::fputs("usage: peekwell-pdf-page RESOLUTION MAX-WIDTH MAX-HEIGHT FILE\n", stderr);
        return kBadArguments;
    }
    // Poppler writes its complaints about a broken file to standard error by default, and the
    // JPEG decoder beneath it writes its own there whatever poppler is told.
    poppler::set_debug_error_function(dropPopplerMessage, nullptr);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        return kNotRendered;
    }
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(argv[4]));
    // A locked document answers nothing but its lock: asking it for pages is not safe.
    if (!document || document->is_locked() || document->pages() < 1) {
        return kNotRendered;
    }
    const std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) {
        return kNotRendered;
    }
    const poppler::image image = PKWRenderPage(*page, resolution);
    if (!image.is_valid() || image.format() != poppler::image::format_argb32 ||
        image.width() <= 0 || image.height() <= 0 || image.width() > maxWidth ||
        image.height() > maxHeight) {
        return kNotRendered;
    }
    return writePage(image) ? kWritten : kNotRendered;
}
