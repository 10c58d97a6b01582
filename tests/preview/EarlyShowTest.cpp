// SPDX-License-Identifier: MIT
// A picture whose decode takes long (WebP) is shown at once, white at its final size, and
// filled in when the decode ends; a decode that then fails takes the preview away with its one
// line, and a newer show drops the late decode.
#include "graphics/PreviewView.h"
#include "graphics/TestFiles.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <optional>

namespace {

const QString kImageFailure = QString::fromUtf8("Peekwell: 画像を読み込めませんでした: ");

QByteArray fixtureBytes(const char *name)
{
    QFile file(PKWFixturePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the window held at the moment the preview first became visible.
struct FirstSight {
    bool seen = false;
    bool pictureIn = false;
    QSize contentSize;
    QString title;
    bool showPending = false;
    bool steppedMeanwhile = false;
};

class EarlyShowTest : public ::testing::Test {
protected:
    EarlyShowTest()
    {
        // 1600 x 200, red on the left half, blue on the right: a 760 x 95 thumbnail in a
        // 760 x 150 window.
        wide = dir.write("wide.webp", fixtureBytes("graphics/wide.webp"));
        text = dir.write("notes.txt", "notes");
    }

    // Records what the window holds when the preview first appears; a step asked for while
    // its picture is still to come must do nothing.
    void watchFirstSight(PKWPreviewController &controller, FirstSight &sight)
    {
        QObject::connect(&controller, &PKWPreviewController::previewVisibleChanged,
                         [&controller, &sight](bool visible) {
                             if (!visible || sight.seen) {
                                 return;
                             }
                             sight.seen = true;
                             const auto *view = qobject_cast<const PKWPreviewView *>(
                                 controller.window()->contentView());
                             sight.pictureIn = !view || view->image().has_value();
                             sight.contentSize = controller.window()->contentView()->size();
                             sight.title = controller.window()->windowTitle();
                             sight.showPending = controller.showPending();
                             if (sight.showPending) {
                                 controller.stepPreviewBy(+1);
                                 sight.steppedMeanwhile = controller.stepping();
                             }
                         });
    }

    PKWScratchDir dir;
    QString wide, text;
};

TEST_F(EarlyShowTest, ASlowPictureAppearsAtItsSizeAndFillsIn)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool early;  // shown before its decode
        QSize window;
    };
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::green);
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::green);
    const Case cases[] = {
        {"wide.webp", fixtureBytes("graphics/wide.webp"), true, {760, 150}},
        // Within the bound it is decoded at once: shown whole.
        {"small.webp", PKWEncodeImage(small, "webp", 100), false, {200, 150}},
        // libjpeg decodes at a quarter: no need to show it early.
        {"photo.jpg", PKWEncodeImage(photo, "jpeg", 90), false, {760, 570}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PKWPreviewHarness preview;
        FirstSight sight;
        watchFirstSight(preview.controller, sight);
        QSignalSpy finished(&preview.controller, &PKWPreviewController::showFinished);
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        ASSERT_TRUE(preview.show(path, PKWKindImage));

        ASSERT_TRUE(sight.seen);
        EXPECT_EQ(sight.pictureIn, !c.early);
        EXPECT_EQ(sight.showPending, c.early);
        EXPECT_EQ(sight.contentSize, c.window);
        EXPECT_EQ(sight.title, QString::fromLatin1(c.name));
        EXPECT_FALSE(sight.steppedMeanwhile);
        // Filled in: the same size, the picture in the view, one end of the show, no line.
        const PKWPreviewView *view = preview.installed<PKWPreviewView>();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->image());
        EXPECT_EQ(preview.controller.window()->contentView()->size(), c.window);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.front().at(0).toString(), path);
        EXPECT_TRUE(finished.front().at(1).toBool());
        EXPECT_TRUE(preview.controller.previewVisible());
        EXPECT_TRUE(preview.log.lines.isEmpty()) << preview.log.lines.join('\n').toStdString();
    }
    // The early picture is the file's: red on the left, blue on the right.
    PKWPreviewHarness preview;
    ASSERT_TRUE(preview.show(wide, PKWKindImage));
    const QImage image = *preview.installed<PKWPreviewView>()->image();
    EXPECT_EQ(image.size(), QSize(760, 95));
    EXPECT_TRUE(PKWPixelIs(image, 10, 50, Qt::red));
    EXPECT_TRUE(PKWPixelIs(image, 750, 50, Qt::blue));
}

// The header reads but the body does not decode: the window was up, so the preview goes, with
// the file's one line, and the show ends as a failed one; whatever was shown before is gone.
TEST_F(EarlyShowTest, ABodyThatFailsAfterTheEarlyShowTakesThePreviewAway)
{
    const QByteArray whole = fixtureBytes("graphics/wide.webp");
    const QString broken = dir.write("broken-body.webp", whole.left(whole.size() / 2));
    struct Case {
        const char *name;
        bool agentMode;
        bool textShownBefore;
    };
    const Case cases[] = {
        {"viewer, nothing shown before", false, false},
        {"viewer, a text shown before", false, true},
        {"agent, a text shown before", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PKWPreviewHarness preview;
        preview.controller.setAgentMode(c.agentMode);
        if (c.textShownBefore) {
            ASSERT_TRUE(PKWShowAndWait(preview.controller, text));
        }
        FirstSight sight;
        watchFirstSight(preview.controller, sight);
        std::optional<QSignalSpy> titles;
        if (preview.controller.window()) {
            titles.emplace(preview.controller.window(), &QWidget::windowTitleChanged);
        }
        QSignalSpy visible(&preview.controller, &PKWPreviewController::previewVisibleChanged);
        QSignalSpy failed(&preview.controller, &PKWPreviewController::showFailed);
        QSignalSpy finished(&preview.controller, &PKWPreviewController::showFinished);
        QSignalSpy dismissed(&preview.controller, &PKWPreviewController::dismissed);
        EXPECT_FALSE(preview.show(broken, PKWKindImage));

        // It was shown early (from hidden, the preview appeared; over the text, the window
        // took its name), then taken away.
        EXPECT_EQ(sight.seen, !c.textShownBefore);
        if (titles) {
            ASSERT_EQ(titles->count(), 1);
            EXPECT_EQ(titles->front().at(0).toString(), QStringLiteral("broken-body.webp"));
        }
        EXPECT_EQ(preview.log.lines, QStringList{kImageFailure + broken});
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.front().at(1).toString(), QString::fromUtf8("画像を読み込めませんでした"));
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.front().at(0).toString(), broken);
        EXPECT_FALSE(finished.front().at(1).toBool());
        EXPECT_FALSE(preview.controller.previewVisible());
        EXPECT_FALSE(preview.controller.window()->isVisible());
        EXPECT_FALSE(preview.controller.showPending());
        ASSERT_FALSE(visible.isEmpty());
        EXPECT_FALSE(visible.back().at(0).toBool());
        EXPECT_EQ(dismissed.count(), c.agentMode ? 1 : 0);
    }
}

// A newer show while the picture is up and still decoding (asked the moment it appears, so
// the decode's answer cannot have come yet) drops the decode: its picture never fills in.
TEST_F(EarlyShowTest, ANewerShowDropsTheLateDecode)
{
    struct Case {
        const char *name;
        QString newer;
        bool newerShown;
    };
    const Case cases[] = {
        {"a text", text, true},
        // A failed show leaves nothing as it was here: the window held a picture that will
        // never fill in, so the preview goes.
        {"a missing file", dir.path("missing.txt"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PKWPreviewHarness preview;
        QSignalSpy finished(&preview.controller, &PKWPreviewController::showFinished);
        bool asked = false;
        QObject::connect(&preview.controller, &PKWPreviewController::previewVisibleChanged,
                         [&](bool visible) {
                             if (visible && !asked) {
                                 asked = true;
                                 preview.controller.showPreviewForPath(c.newer, false);
                             }
                         });
        ASSERT_TRUE(preview.controller.showPreviewOfKind(wide, PKWKindImage, false));
        ASSERT_TRUE(PKWFinishPreviewWork(preview.controller));
        ASSERT_TRUE(asked);
        // Let any late answer arrive.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }

        ASSERT_EQ(finished.count(), 1);  // only the newer show ends
        EXPECT_EQ(finished.front().at(0).toString(), c.newer);
        EXPECT_EQ(finished.front().at(1).toBool(), c.newerShown);
        EXPECT_EQ(preview.controller.previewVisible(), c.newerShown);
        EXPECT_EQ(preview.installed<PKWPreviewView>() == nullptr, c.newerShown);
        if (const PKWPreviewView *view = preview.installed<PKWPreviewView>()) {
            EXPECT_FALSE(view->image());  // the dropped decode never filled it
        }
        if (c.newerShown) {
            EXPECT_EQ(preview.controller.currentPath(), c.newer);
            EXPECT_EQ(preview.controller.window()->windowTitle(), QStringLiteral("notes.txt"));
            EXPECT_TRUE(preview.log.lines.isEmpty());
        } else {
            EXPECT_EQ(preview.log.lines.size(), 1);
        }
    }
}

}  // namespace
