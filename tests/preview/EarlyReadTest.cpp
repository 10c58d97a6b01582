// SPDX-License-Identifier: MIT
// A read begun before the loader exists (the viewer's picture, read while the application
// starts) answers the first load that asks for the same read, and only that one: any other
// load reads the file anew.
#include "graphics/TestFiles.h"
#include "preview/ContentLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <memory>
#include <optional>

namespace {

QByteArray picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return PKWEncodeImage(image, "png");
}

// The picture size the loader answers for its next load of path.
std::optional<QSize> loadedSize(PKWContentLoader &loader, const QString &path, int longestSide)
{
    std::optional<QSize> size;
    bool answered = false;
    loader.load(path, PKWKindImage, QString(), longestSide, [&](PKWReadContent read) {
        answered = true;
        if (read.picture && read.picture->image) {
            size = read.picture->image->size();
        }
    });
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(answered) << path.toStdString();
    return size;
}

TEST(EarlyReadTest, AnswersTheFirstLoadOfTheSameReadOnly)
{
    struct Case {
        const char *name;
        const char *file;  // the first load's
        int longestSide;
        QSize firstLoad;  // what it answers
    };
    // The early read is of early.png at 760 while it held 64 x 48; the file holds 96 x 72 by
    // the time anything loads.
    const Case cases[] = {
        {"the same read", "early.png", 760, {64, 48}},
        {"another longest side", "early.png", 48, {48, 36}},
        {"another file", "other.png", 760, {32, 32}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PKWScratchDir dir;
        const QString early = dir.write("early.png", picture(64, 48));
        dir.write("other.png", picture(32, 32));
        auto read = std::make_unique<PKWEarlyRead>(early, PKWKindImage, 760);
        // A 64 x 48 PNG is read within this: its read neither shrinks nor paints.
        QThread::msleep(500);
        ASSERT_FALSE(dir.write("early.png", picture(96, 72)).isEmpty());

        PKWContentLoader loader;
        loader.adoptEarlyRead(std::move(read));
        EXPECT_EQ(loadedSize(loader, dir.path(QString::fromLatin1(c.file)), c.longestSide),
                  c.firstLoad);
        // Taken or not, the early read answers no later load.
        EXPECT_EQ(loadedSize(loader, early, 760), QSize(96, 72));
    }
}

// A read whose thumbnail is drawn (an SVG document, a picture shrunk by painting) paints only
// once the loader has taken it, and then answers as the loader's own read would.
TEST(EarlyReadTest, PaintsOnceTaken)
{
    PKWScratchDir dir;
    const QString svg =
        dir.write("drawing.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"800\">"
                  "<rect width=\"1600\" height=\"800\" fill=\"#ff0000\"/></svg>");
    auto read = std::make_unique<PKWEarlyRead>(svg, PKWKindImage, 760);
    PKWContentLoader loader;
    loader.adoptEarlyRead(std::move(read));
    EXPECT_EQ(loadedSize(loader, svg, 760), QSize(760, 380));
}

}  // namespace
