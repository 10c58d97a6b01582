// SPDX-License-Identifier: MIT
// A JPEG's frame header tells how large the coefficient buffer of a progressive decode is, so
// a small file claiming a huge progressive image is refused before libjpeg allocates it.
#include "TestFiles.h"
#include "graphics/JpegHeader.h"
#include "graphics/PictureContent.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <vector>

namespace {

struct Component {
    int sampling;  // horizontal factor in the high nibble, vertical in the low
};

// SOI, a metadata segment, then a frame header of the given marker, size and components (and
// no scan: the header is all that is read).
QByteArray jpegClaiming(unsigned char marker, int width, int height,
                        const std::vector<Component> &components)
{
    QByteArray bytes("\xff\xd8", 2);
    bytes += QByteArray(
        "\xff\xe1\x00\x08"
        "Exif\0\0",
        10);              // APP1, 6 bytes of content
    bytes += "\xff\xff";  // a fill byte before the marker
    bytes += char(marker);
    const int length = 8 + 3 * int(components.size());
    bytes += char(length >> 8);
    bytes += char(length & 0xff);
    bytes += char(8);
    bytes += char(height >> 8);
    bytes += char(height & 0xff);
    bytes += char(width >> 8);
    bytes += char(width & 0xff);
    bytes += char(components.size());
    for (std::size_t c = 0; c < components.size(); ++c) {
        bytes += char(c + 1);
        bytes += char(components[c].sampling);
        bytes += char(0);
    }
    return bytes;
}

TEST(JpegHeader, TheCoefficientBufferOfProgressiveFramesOnly)
{
    const std::vector<Component> colour{{0x11}, {0x11}, {0x11}};
    const std::vector<Component> subsampled{{0x22}, {0x11}, {0x11}};
    const std::vector<Component> grey{{0x11}};
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"progressive, 16000 square, three full components",
         jpegClaiming(0xc2, 16000, 16000, colour), std::uint64_t{2000} * 2000 * 128 * 3},
        {"progressive, 40000 square, grey", jpegClaiming(0xc2, 40000, 40000, grey),
         std::uint64_t{5000} * 5000 * 128},
        // 4:2:0: the colour components have a quarter of the blocks.
        {"progressive, 6000 x 4000, subsampled", jpegClaiming(0xc2, 6000, 4000, subsampled),
         std::uint64_t{750} * 500 * 128 + 2 * std::uint64_t{375} * 250 * 128},
        {"progressive arithmetic", jpegClaiming(0xca, 800, 8, grey), std::uint64_t{100} * 128},
        {"baseline: decoded a row at a time", jpegClaiming(0xc0, 40000, 40000, colour), 0},
        {"extended sequential", jpegClaiming(0xc1, 40000, 40000, colour), 0},
        {"not a JPEG", "GIF89a", std::nullopt},
        {"cut in its frame header", jpegClaiming(0xc2, 16000, 16000, colour).chopped(4),
         std::nullopt},
        {"a segment that runs past the end", QByteArray("\xff\xd8\xff\xe1\x40\x00", 6),
         std::nullopt},
    };
    PKWScratchDir dir;
    for (const Case &c : cases) {
        EXPECT_EQ(PKWJPEGCoefficientBufferBytes(dir.write("claim.jpg", c.bytes)), c.expected)
            << c.name;
    }
}

TEST(JpegHeader, AProgressiveFileClaimingTooMuchIsAFailedLoadAndAnOrdinaryOneShows)
{
    PKWScratchDir dir;
    const std::vector<Component> colour{{0x11}, {0x11}, {0x11}};
    const PKWPictureContent claim =
        PKWImageContentForPath(dir.write("claim.jpg", jpegClaiming(0xc2, 16000, 16000, colour)));
    EXPECT_FALSE(claim.succeeded());

    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(photo));
    const QString path = dir.write("progressive.jpg", buffer.data());
    const std::optional<std::uint64_t> coefficients = PKWJPEGCoefficientBufferBytes(path);
    ASSERT_TRUE(coefficients);
    EXPECT_GT(*coefficients, 0U);
    const PKWPictureContent shown = PKWImageContentForPath(path);
    ASSERT_TRUE(shown.succeeded());
    EXPECT_EQ(shown.image->size(), QSize(760, 570));
}

}  // namespace
