// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "classify/PreviewKind.h"
#include "graphics/PictureContent.h"
#include "graphics/PngChunks.h"
#include "graphics/PreviewView.h"
#include "graphics/Thumbnail.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QtEndian>
#include <optional>

namespace {

const char kImageFailureFormat[] = "Peekwell: 画像を読み込めませんでした: %@";
const QString kImageFailure = QString::fromUtf8("Peekwell: 画像を読み込めませんでした: ");

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// The window's size for a content size.
QSize rounded(PKWSize size)
{
    return QSize(qRound(size.width), qRound(size.height));
}

class ImageContentTest : public ::testing::Test {
protected:
    // The thumbnail the reader answers for path, after checking the content is a whole picture:
    // an image and no document, sized for the thumbnail (not for the image as stored).
    static QImage readImage(const QString &path)
    {
        const PKWPictureContent content = PKWImageContentForPath(path);
        EXPECT_TRUE(content.succeeded()) << path.toStdString();
        EXPECT_FALSE(content.pdfDocument) << path.toStdString();
        if (!content.image) {
            ADD_FAILURE() << "no image for " << path.toStdString();
            return QImage();
        }
        const PKWSize fitted = PKWFittedSizeForImageSize(
            PKWSize{float(content.image->width()), float(content.image->height())});
        EXPECT_FLOAT_EQ(content.size.width, fitted.width) << path.toStdString();
        EXPECT_FLOAT_EQ(content.size.height, fitted.height) << path.toStdString();
        return *content.image;
    }

    // The view the preview of path installs, after checking it logged nothing.
    PKWPreviewView *shown(const QString &path)
    {
        EXPECT_TRUE(preview.show(path, PKWKindImage)) << path.toStdString();
        EXPECT_TRUE(preview.log.lines.isEmpty()) << preview.log.lines.join('\n').toStdString();
        PKWPreviewView *view = preview.installed<PKWPreviewView>();
        if (!view || !view->image()) {
            ADD_FAILURE() << "no image installed for " << path.toStdString();
        }
        return view;
    }

    // A file that cannot be shown: the reader answers the failure and no picture; shown, it
    // logs one line with the full path and leaves the window as it was.
    void expectFailure(const QString &path, const std::string &what)
    {
        const PKWPictureContent content = PKWImageContentForPath(path);
        EXPECT_FALSE(content.succeeded()) << what;
        EXPECT_STREQ(content.failureLogFormat, kImageFailureFormat) << what;
        EXPECT_FALSE(content.image) << what;
        EXPECT_FALSE(content.pdfDocument) << what;

        const QWidget *viewBefore = preview.installed<PKWPreviewView>();
        const PKWPreviewWindow *window = preview.controller.window();
        const QSize sizeBefore = window ? window->size() : QSize();
        const QString titleBefore = window ? window->windowTitle() : QString();
        EXPECT_FALSE(preview.show(path, PKWKindImage)) << what;
        EXPECT_EQ(preview.log.lines, QStringList{kImageFailure + path}) << what;
        EXPECT_EQ(preview.controller.window(), window) << what;
        EXPECT_EQ(preview.installed<PKWPreviewView>(), viewBefore) << what;
        if (window) {
            EXPECT_EQ(window->size(), sizeBefore) << what;
            EXPECT_EQ(window->windowTitle(), titleBefore) << what;
        }
    }

    PKWScratchDir dir;
    PKWPreviewHarness preview;
};

TEST_F(ImageContentTest, SmallImageKeepsItsSizeInTheSmallestWindow)
{
    const QString path = dir.write("dot.png", PKWEncodeImage(filled(16, 16, Qt::red), "png"));
    EXPECT_EQ(readImage(path).size(), QSize(16, 16));
    EXPECT_EQ(rounded(PKWImageContentForPath(path).size), QSize(200, 150));
    PKWPreviewView *view = shown(path);
    ASSERT_TRUE(view);
    EXPECT_EQ(preview.controller.window()->size(), QSize(200, 150));
    EXPECT_EQ(preview.controller.window()->windowTitle(), QStringLiteral("dot.png"));
    EXPECT_EQ(view->size(), QSize(200, 150));
}

TEST_F(ImageContentTest, LargeImagesAreShrunkToTheThumbnailBound)
{
    struct Case {
        const char *format;
        QSize natural;
        QSize thumbnail;
        QSize window;
    } cases[] = {
        {"png", {2000, 1000}, {760, 380}, {760, 380}},
        {"png", {300, 1500}, {152, 760}, {200, 600}},
        {"bmp", {1600, 900}, {760, 428}, {760, 428}},
        // JPEG: 1/4 lands at 750, within 5 % of the bound, so libjpeg does all the shrinking.
        {"jpeg", {3000, 2000}, {750, 500}, {750, 500}},
        // 1/2 gives 800 (too big) and 1/4 gives 400 (too small): shrunk to the bound.
        {"jpeg", {1600, 800}, {760, 380}, {760, 380}},
        // At most twice the bound: read whole and drawn at the thumbnail's size.
        {"jpeg", {1000, 1000}, {760, 760}, {600, 600}},
        {"png", {1400, 350}, {760, 190}, {760, 190}},
        {"png", {1000, 1100}, {691, 760}, {546, 600}},
    };
    for (const Case &c : cases) {
        const QString path = dir.write(
            QStringLiteral("big.") + QLatin1String(c.format),
            PKWEncodeImage(filled(c.natural.width(), c.natural.height(), Qt::gray), c.format));
        const QImage image = readImage(path);
        EXPECT_EQ(image.size(), c.thumbnail) << c.format;
        // The whole thumbnail is the picture: no edge left blank by the shrink.
        for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)}) {
            EXPECT_LE(std::abs(qGray(image.pixel(corner)) - qGray(QColor(Qt::gray).rgb())), 3)
                << c.format << " " << c.natural.width();
        }
        EXPECT_EQ(rounded(PKWImageContentForPath(path).size), c.window) << c.format;
        ASSERT_TRUE(shown(path)) << c.format;
        EXPECT_EQ(preview.controller.window()->size(), c.window) << c.format;
    }
}

// Red on the left half, blue on the right, in an SVG document of that size (or view box).
QByteArray halvesSVG(const QByteArray &sizeAttributes, int width, int height)
{
    const QByteArray w = QByteArray::number(width);
    const QByteArray h = QByteArray::number(height);
    const QByteArray half = QByteArray::number(width / 2);
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + sizeAttributes +
           "><rect x=\"0\" y=\"0\" width=\"" + half + "\" height=\"" + h +
           "\" fill=\"#ff0000\"/><rect x=\"" + half + "\" y=\"0\" width=\"" + half +
           "\" height=\"" + h + "\" fill=\"#0000ff\"/><text x=\"2\" y=\"10\" font-size=\"8\">" + w +
           "</text></svg>";
}

// The header of a 24-bit BMP of that size, with no pixels after it.
QByteArray bmpHeaderOnly(int width, int height)
{
    QByteArray header(54, '\0');
    auto put = [&header](int at, quint32 value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            header[at + k] = char((value >> (8 * k)) & 0xff);
        }
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, 54 + quint32(width) * quint32(height) * 3, 4);  // the file size it claims
    put(10, 54, 4);                                        // where the pixels start
    put(14, 40, 4);                                        // the info header's size
    put(18, quint32(width), 4);
    put(22, quint32(height), 4);
    put(26, 1, 2);   // planes
    put(28, 24, 2);  // bits per pixel
    return header;
}

// A picture whose decoder cannot shrink tells its size from its header, before the decode: the
// size the decode then gives. A decoder that shrinks, a small picture, a vector image and one
// past the allocation limit tell none.
TEST_F(ImageContentTest, ASlowDecodeTellsItsSizeFromTheHeader)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QSize> thumbnail;  // none: no size before the decode
    };
    const QImage wide = filled(1600, 200, Qt::gray);
    const Case cases[] = {
        {"wide.webp", PKWEncodeImage(wide, "webp", 50), QSize(760, 95)},
        {"big.png", PKWEncodeImage(filled(2000, 1000, Qt::gray), "png"), QSize(760, 380)},
        {"tall.tiff", PKWEncodeImage(filled(300, 1500, Qt::gray), "tiff"), QSize(152, 760)},
        {"big.bmp", PKWEncodeImage(filled(1600, 900, Qt::gray), "bmp"), QSize(760, 428)},
        {"big.jpg", PKWEncodeImage(filled(3000, 2000, Qt::gray), "jpeg"), std::nullopt},
        {"small.webp", PKWEncodeImage(filled(64, 48, Qt::gray), "webp", 100), std::nullopt},
        {"small.png", PKWEncodeImage(filled(760, 600, Qt::gray), "png"), std::nullopt},
        {"drawing.svg", halvesSVG("width=\"2000\" height=\"1000\"", 2000, 1000), std::nullopt},
        // 20 000 x 20 000 pixels need 1.6 GB decoded: refused by the read, so no size before.
        {"huge.bmp", bmpHeaderOnly(20000, 20000), std::nullopt},
        {"not-a-picture.webp", "RIFF....WEBPVP8 nothing", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(PKWSlowDecodeThumbnailSize(path), c.thumbnail);
        const std::optional<PKWSize> before = PKWImageContentSizeBeforeDecode(path);
        ASSERT_EQ(before.has_value(), c.thumbnail.has_value());
        if (!c.thumbnail) {
            continue;
        }
        const PKWPictureContent content = PKWImageContentForPath(path);
        ASSERT_TRUE(content.image);
        EXPECT_EQ(content.image->size(), *c.thumbnail);
        EXPECT_EQ(rounded(*before), rounded(content.size));
    }
    // Only regular files are looked at: a FIFO named like a picture would wait for a writer.
    const QString fifo = dir.path(QStringLiteral("pipe.webp"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(PKWImageContentSizeBeforeDecode(fifo), std::nullopt);
}

TEST_F(ImageContentTest, MoreImageFormatsThroughQtsPlugins)
{
    // Each written by Qt's own writers: red on the left, blue on the right.
    QImage halves(1200, 800, QImage::Format_RGB32);
    halves.fill(Qt::red);
    for (int y = 0; y < halves.height(); ++y) {
        for (int x = halves.width() / 2; x < halves.width(); ++x) {
            halves.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    const QImage small = halves.scaled(64, 48);
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize thumbnail;
    };
    const Case cases[] = {
        {"photo.webp", PKWEncodeImage(halves, "webp", 90), {760, 507}},
        {"lossless.webp", PKWEncodeImage(small, "webp", 100), {64, 48}},
        {"icon.ico", PKWEncodeImage(small, "ico"), {64, 48}},
        {"bitmap.ppm", PKWEncodeImage(small, "ppm"), {64, 48}},
        {"pixmap.xpm", PKWEncodeImage(small, "xpm"), {64, 48}},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name << ": Qt cannot write it";
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(PKWKindForPath(path), PKWKindImage) << c.name;
        const QImage image = readImage(path);
        EXPECT_EQ(image.size(), c.thumbnail) << c.name;
        EXPECT_TRUE(PKWPixelIs(image, image.width() / 4, image.height() / 2, Qt::red)) << c.name;
        EXPECT_TRUE(PKWPixelIs(image, image.width() * 3 / 4, image.height() / 2, Qt::blue))
            << c.name;
        ASSERT_TRUE(shown(path)) << c.name;
    }
}

TEST_F(ImageContentTest, SVGIsDrawnAtTheSizeItIsShownAt)
{
    EXPECT_EQ(PKWVectorImageSize({1600, 1200}), QSize(760, 570));
    EXPECT_EQ(PKWVectorImageSize({300, 1500}), QSize(120, 600));
    EXPECT_EQ(PKWVectorImageSize({100, 50}), QSize(100, 50));
    EXPECT_EQ(PKWVectorImageSize({0, 0}), QSize(760, 600));
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize drawn;
    };
    const Case cases[] = {
        // A wallpaper-sized document is drawn at the thumbnail's size, not drawn big and shrunk.
        {"wallpaper.svg", halvesSVG("width=\"4096\" height=\"2304\"", 4096, 2304), {760, 428}},
        {"small.SVG", halvesSVG("width=\"100\" height=\"50\"", 100, 50), {100, 50}},
        {"viewbox.svg", halvesSVG("viewBox=\"0 0 400 300\"", 400, 300), {400, 300}},
    };
    for (const Case &c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(PKWKindForPath(path), PKWKindImage) << c.name;
        const QImage image = readImage(path);
        EXPECT_EQ(image.size(), c.drawn) << c.name;
        EXPECT_TRUE(PKWPixelIs(image, image.width() / 4, image.height() * 3 / 4, Qt::red))
            << c.name;
        EXPECT_TRUE(PKWPixelIs(image, image.width() * 3 / 4, image.height() * 3 / 4, Qt::blue))
            << c.name;
        PKWPreviewView *view = shown(path);
        ASSERT_TRUE(view) << c.name;
        // Drawn as a picture, not shown as its markup.
        const QImage drawn = PKWRenderWidget(*view);
        EXPECT_TRUE(
            PKWPixelIs(drawn, drawn.width() / 2 - c.drawn.width() / 4, drawn.height() / 2, Qt::red))
            << c.name;
    }
    // What is no SVG document fails like any unreadable picture.
    ASSERT_TRUE(shown(dir.write("good.svg", halvesSVG("width=\"80\" height=\"60\"", 80, 60))));
    expectFailure(dir.write("text.svg", "just some text, no markup"), "text.svg");
    expectFailure(dir.write("unclosed.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"),
                  "unclosed.svg");
    expectFailure(dir.write("empty.svg", ""), "empty.svg");
}

TEST_F(ImageContentTest, ThumbnailSizeRule)
{
    EXPECT_EQ(PKWThumbnailSize({760, 100}, "png"), QSize(760, 100));
    EXPECT_EQ(PKWThumbnailSize({761, 761}, "png"), QSize(760, 760));
    EXPECT_EQ(PKWThumbnailSize({6000, 4000}, "png"), QSize(760, 507));
    EXPECT_EQ(PKWThumbnailSize({6000, 4000}, "jpeg"), QSize(750, 500));
    // Rounded down, so Qt's reader picks libjpeg's 1/8 (it divides as integers).
    EXPECT_EQ(PKWThumbnailSize({6001, 4001}, "jpeg"), QSize(750, 500));
    EXPECT_EQ(PKWThumbnailSize({5760, 3840}, "jpeg"), QSize(760, 507));  // 1/8 gives 720
    EXPECT_EQ(PKWThumbnailSize({100000, 10}, "png"), QSize(760, 1));
    // A longest side from the settings takes the bound's place.
    EXPECT_EQ(PKWThumbnailSize({6000, 4000}, "png", 1520), QSize(1520, 1013));
    EXPECT_EQ(PKWThumbnailSize({6000, 4000}, "jpeg", 1520), QSize(1500, 1000));  // 1/4
    EXPECT_EQ(PKWThumbnailSize({1000, 500}, "png", 1520), QSize(1000, 500));
    EXPECT_EQ(PKWThumbnailSize({1000, 500}, "png", 400), QSize(400, 200));
}

TEST_F(ImageContentTest, StoredOrientationIsApplied)
{
    // Stored 40 x 20, left half red and right half blue, with orientation 6 (turn clockwise).
    const QImage image = readImage(PKWFixturePath("graphics/orientation-6.jpg"));
    ASSERT_EQ(image.size(), QSize(20, 40));
    EXPECT_TRUE(PKWPixelIs(image, 10, 5, Qt::red, 40));
    EXPECT_TRUE(PKWPixelIs(image, 10, 34, Qt::blue, 40));
}

TEST_F(ImageContentTest, LargeTurnedJPEGIsShrunkInItsStoredShape)
{
    // Orientation 6 on a stored 3000 x 2000 photo: a 500 x 750 portrait thumbnail.
    QByteArray jpeg = PKWEncodeImage(filled(3000, 2000, Qt::gray), "jpeg");
    const QByteArray exif =
        QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    QByteArray segment = "\xff\xe1";
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xff);
    jpeg.insert(2, segment + exif);
    EXPECT_EQ(readImage(dir.write("turned.jpg", jpeg)).size(), QSize(500, 750));
}

TEST_F(ImageContentTest, FilesWithSeveralImagesShowTheFirst)
{
    // Frame 1 of the GIF is red, frame 2 blue; page 1 of the TIFF is 30 x 10 green, page 2
    // is 10 x 30 blue.
    const QImage frame = readImage(PKWFixturePath("graphics/animated.gif"));
    EXPECT_EQ(frame.size(), QSize(24, 12));
    EXPECT_TRUE(PKWPixelIs(frame, 12, 6, Qt::red));
    const QImage page = readImage(PKWFixturePath("graphics/multipage.tiff"));
    EXPECT_EQ(page.size(), QSize(30, 10));
    EXPECT_TRUE(PKWPixelIs(page, 15, 5, QColor(0, 255, 0)));
}

TEST_F(ImageContentTest, TransparentImageIsDrawnOnWhite)
{
    QImage image = filled(40, 40, Qt::transparent, QImage::Format_ARGB32);
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 40; ++y) {
            image.setPixelColor(x, y, QColor(255, 0, 0, 128));
        }
    }
    const QString path = dir.write("clear.png", PKWEncodeImage(image, "png"));
    ASSERT_TRUE(readImage(path).hasAlphaChannel());
    PKWPreviewView *view = shown(path);
    ASSERT_TRUE(view);
    const QImage pixels = PKWRenderWidget(*view);
    // In a 200 x 150 view the picture starts at (80, 55).
    EXPECT_TRUE(PKWPixelIs(pixels, 110, 75, Qt::white, 0));
    EXPECT_TRUE(PKWPixelIs(pixels, 85, 75, QColor(255, 127, 127), 3));
}

TEST_F(ImageContentTest, PresenterShowsImages)
{
    const QString path = dir.write("shown.gif", QByteArray());
    QFile::remove(path);
    QFile::copy(PKWFixturePath("graphics/animated.gif"), path);
    ASSERT_TRUE(PKWShowAndWait(preview.controller, path, /*keepingPlacement=*/false));
    EXPECT_TRUE(preview.installed<PKWPreviewView>());
    EXPECT_EQ(preview.controller.currentPath(), path);
}

// A PNG header claiming a size, with a valid checksum, followed by a scrap of image data.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray bytes(4, '\0');
        qToBigEndian(quint32(data.size()), bytes.data());
        bytes += type + data;
        // CRC-32 over type and data, as PNG asks.
        quint32 crc = 0xffffffffu;
        for (const char byte : type + data) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }
        }
        QByteArray tail(4, '\0');
        qToBigEndian(crc ^ 0xffffffffu, tail.data());
        return bytes + tail;
    };
    return QByteArray("\x89PNG\r\n\x1a\n") + chunk("IHDR", header) +
           chunk("IDAT", QByteArray("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10));
}

QByteArray bmpClaiming(qint32 width, qint32 height)
{
    QByteArray bytes = PKWEncodeImage(filled(4, 4, Qt::red), "bmp");
    qToLittleEndian(width, bytes.data() + 18);
    qToLittleEndian(height, bytes.data() + 22);
    return bytes;
}

QByteArray gifClaiming(quint16 width, quint16 height)
{
    QFile file(PKWFixturePath("graphics/animated.gif"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    // The logical screen and the first image descriptor both claim the size.
    qToLittleEndian(width, bytes.data() + 6);
    qToLittleEndian(height, bytes.data() + 8);
    const qsizetype descriptor = bytes.indexOf(',');
    qToLittleEndian(width, bytes.data() + descriptor + 5);
    qToLittleEndian(height, bytes.data() + descriptor + 7);
    return bytes;
}

TEST_F(ImageContentTest, UnreadableFilesFailWithOneLine)
{
    const QByteArray png = PKWEncodeImage(filled(64, 64, Qt::red), "png");
    const QByteArray jpeg = PKWEncodeImage(filled(64, 64, Qt::red), "jpeg");
    const QByteArray bmp = PKWEncodeImage(filled(64, 64, Qt::red), "bmp");
    const QByteArray tiff = PKWEncodeImage(filled(64, 64, Qt::red), "tiff");
    QFile gifFile(PKWFixturePath("graphics/animated.gif"));
    ASSERT_TRUE(gifFile.open(QIODevice::ReadOnly));
    const QByteArray gif = gifFile.readAll();

    // A successful preview first, so "window untouched" has something to keep.
    ASSERT_TRUE(shown(dir.write("good.png", png)));

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty.jpg", QByteArray()},
        {"empty.png", QByteArray()},
        {"empty.gif", QByteArray()},
        {"empty.bmp", QByteArray()},
        {"empty.tiff", QByteArray()},
        {"text.jpg", "This is not a picture at all.\n"},
        {"text.tif", "II*\0 but not really a TIFF"},
        {"signature-only.png", png.left(8)},
        {"header-only.png", png.left(33)},
        {"header-only.jpg", jpeg.left(20)},
        {"header-only.bmp", bmp.left(30)},
        {"header-only.gif", gif.left(13)},
        {"header-only.tiff", tiff.left(16)},
        {"claims-50000.png", pngClaiming(50000, 50000)},
        {"claims-huge.png", pngClaiming(0x7fffffff, 0x7fffffff)},
        {"claims-50000.bmp", bmpClaiming(50000, 50000)},
        {"claims-negative.bmp", bmpClaiming(-50000, 50000)},
        {"claims-65535.gif", gifClaiming(65535, 65535)},
    };
    for (const auto &c : cases) {
        expectFailure(dir.write(QString::fromLatin1(c.name), c.bytes), c.name);
    }
}

// A PNG chunk as the format writes it, its declared length given apart from its data; the
// check value is not looked at by the chunk walk.
QByteArray pngChunk(const char *type, const QByteArray &data, std::uint32_t declaredLength)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(declaredLength, chunk.data());
    return chunk + QByteArray(type, 4) + data + QByteArray(4, '\0');
}

TEST_F(ImageContentTest, PNGChunksRunningPastTheEndAreRefusedBeforeDecoding)
{
    const QByteArray png = PKWEncodeImage(filled(64, 48, Qt::blue), "png");
    // Right after the header chunk (signature 8, header 25), before the image data.
    const auto withChunk = [&png](const QByteArray &chunk) {
        return png.left(33) + chunk + png.mid(33);
    };
    const QByteArray text(
        "date:create\0"
        "2026-12-21");
    const struct {
        const char *name;
        QByteArray bytes;
        bool withinFile;
    } cases[] = {
        {"plain.png", png, true},
        {"text.png", withChunk(pngChunk("tEXt", text, std::uint32_t(text.size()))), true},
        {"trailing-bytes.png", png + "after the end chunk", true},
        {"no-end-chunk.png", png.left(png.size() - 12), true},
        {"not-a-png.png", "GIF89a, not a PNG", true},
        // The fuzzer's find: a text chunk of a few bytes claiming 2 GiB; libpng allocated that
        // (and Qt then filled it) before the read failed.
        {"text-claims-2-gib.png", withChunk(pngChunk("tEXt", text, 0x7ffffff0)), false},
        {"text-one-byte-short.png",
         withChunk(pngChunk("tEXt", text, std::uint32_t(text.size()) + 1))
             .left(33 + 12 + text.size()),
         false},
        {"beyond-the-format.png", withChunk(pngChunk("zTXt", text, 0x80000000u)), false},
        {"image-data-past-end.png", png.left(33) + pngChunk("IDAT", "x", 100000), false},
    };
    for (const auto &c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(PKWPNGChunksWithinFile(path), c.withinFile) << c.name;
        if (!c.withinFile) {
            expectFailure(path, c.name);
        }
    }
    // A chunk that fits is decoded as before.
    EXPECT_EQ(readImage(dir.write(QStringLiteral("text-read.png"),
                                  withChunk(pngChunk("tEXt", text, std::uint32_t(text.size())))))
                  .size(),
              QSize(64, 48));
}

TEST_F(ImageContentTest, TruncatedFilesNeverCrash)
{
    // Cut inside the image data, a file may still give a partial picture (libjpeg fills the
    // rest in grey); either way the reader answers cleanly and the preview logs only on failure.
    const QImage source = filled(300, 200, Qt::darkCyan);
    for (const char *format : {"png", "jpeg", "bmp", "tiff"}) {
        const QByteArray bytes = PKWEncodeImage(source, format);
        for (const double fraction : {0.1, 0.5, 0.9}) {
            const QString path = dir.write(QStringLiteral("cut.") + QLatin1String(format),
                                           bytes.left(qsizetype(bytes.size() * fraction)));
            const PKWPictureContent content = PKWImageContentForPath(path);
            EXPECT_EQ(content.succeeded(), content.image.has_value()) << format << " " << fraction;
            if (content.image) {
                EXPECT_LE(content.image->width(), 300) << format << " " << fraction;
            } else {
                EXPECT_STREQ(content.failureLogFormat, kImageFailureFormat);
            }
            const bool built = preview.show(path, PKWKindImage);
            EXPECT_EQ(built, content.succeeded()) << format << " " << fraction;
            EXPECT_EQ(preview.log.lines, built ? QStringList() : QStringList{kImageFailure + path})
                << format << " " << fraction;
        }
    }
}

TEST_F(ImageContentTest, OnlyRegularFilesAreRead)
{
    expectFailure(dir.path(QStringLiteral("gone.png")), "missing");
    const QString folder = dir.path(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(folder));
    expectFailure(folder, "a folder");
    // A FIFO with no writer: opening it to read would wait forever.
    const QString fifo = dir.path(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    expectFailure(fifo, "a FIFO");
    expectFailure(QStringLiteral("/dev/zero"), "a device");
}

}  // namespace
