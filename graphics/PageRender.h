// SPDX-License-Identifier: MIT
// Page 1 of a PDF to pixels with poppler, and the form in which the page program hands them
// over. Neither Qt nor the operating system is needed here: the page program links only this
// and poppler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace poppler {
class image;
class page;
}  // namespace poppler

// The page turned by its own rotation entry, rendered at resolution dots per inch on both axes
// (72 for one pixel per PDF unit), antialiased (text too), as 32-bit ARGB: each pixel one
// native-endian word 0xAARRGGBB, as QImage::Format_ARGB32 holds it. Only the crop box is
// drawn. An invalid image when poppler could not render it.
poppler::image PKWRenderPage(const poppler::page &page, double resolution);

// What the page program writes to its standard output for a rendered page: the eight bytes of
// kPKWPageImageMagic, the width and the height in pixels (each four bytes, little-endian),
// then the rows from the top, each width pixels of four bytes in the renderer's format above,
// with nothing between them.
inline constexpr char kPKWPageImageMagic[] = {'P', 'K', 'W', 'P', 'A', 'G', 'E', '1'};
inline constexpr std::size_t kPKWPageImageHeaderBytes = sizeof kPKWPageImageMagic + 8;
inline constexpr std::size_t kPKWPageImageBytesPerPixel = 4;

// The most the page program writes for a page of at most maxWidth x maxHeight pixels.
inline constexpr std::uint64_t PKWPageImageBytes(std::uint32_t maxWidth, std::uint32_t maxHeight)
{
    return kPKWPageImageHeaderBytes +
           std::uint64_t{maxWidth} * maxHeight * kPKWPageImageBytesPerPixel;
}
