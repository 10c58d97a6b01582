// SPDX-License-Identifier: MIT
#include "classify/PreviewKind.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace {

// Drives a preview controller and its window over small files in a scratch folder, and checks what
// a show, a failed show, a step and a dismissal leave behind. The fixture writes a one-line text,
// a fifty-line text and a file of no previewable kind, and its controller reports into a recording
// log. Tests wait for each show or step to end, then compare the window, the current path, the log
// lines and the signals. The log gathers lines across shows, so tests that show several files
// clear it before each count. Tests that need a fresh window or another mode build controllers of
// their own on the same log.
class PreviewControllerTest : public ::testing::Test {
protected:
    PreviewControllerTest() : controller(portsWithRecordingLog())
    {
        text = dir.write("notes.txt", "hello");  // one line: the smallest window
        tall = dir.write("tall.txt", QByteArray("line\n").repeated(50));
        // The explicit length matters: the first byte is NUL, so without it the array would be
        // taken as an empty C string.
        blob = dir.write("blob", QByteArray("\0\1\2", 3));
    }

    // The ports hold a pointer to the fixture's log, not a log of their own. The log is declared
    // before the controller, so it is constructed first and destroyed last.
    PKWPorts portsWithRecordingLog()
    {
        PKWPorts ports;
        ports.log = &log;
        return ports;
    }

    // Everything a failed show must leave as it was.
    struct Snapshot {
        QString title;
        QRect geometry;
        // Compared by address, so a failed show that swapped in a new view with equal content
        // would still be noticed.
        QWidget *content;
        std::optional<QString> currentPath;
        bool previewVisible;
        bool operator==(const Snapshot &) const = default;
    };
    // Call this only after a show has succeeded, since it reads through the window pointer.
    Snapshot snapshot() const
    {
        const PKWPreviewWindow *w = controller.window();
        return {w->windowTitle(), w->geometry(), w->contentView(), controller.currentPath(),
                controller.previewVisible()};
    }

    PKWRecordingLog log;
    PKWScratchDir dir;
    PKWPreviewController controller;
    QString text, tall, blob;
};

TEST_F(PreviewControllerTest, PresenterShowsAndRecords)
{
    // The failure cases of the later tests rest on this pair: the text has a kind, the blob has
    // none.
    EXPECT_NE(PKWKindForPath(text), PKWKindNone);
    EXPECT_EQ(PKWKindForPath(blob), PKWKindNone);
    ASSERT_TRUE(PKWShowAndWait(controller, text, false));
    EXPECT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), text);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("notes.txt"));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(PreviewControllerTest, FailedPresenterCallChangesNothing)
{
    ASSERT_TRUE(PKWShowAndWait(controller, text, false));
    const Snapshot before = snapshot();
    struct Case {
        QString path;
        QString logLine;
    };
    // Two ways to fail: the blob and the folder have no kind, while the missing file is taken for
    // text by its name and fails only when opened.
    const Case cases[] = {
        {blob, QString::fromUtf8("Peekwell: 対応していない形式です: ") + blob},
        {dir.path("missing.txt"),
         QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ") +
             dir.path("missing.txt")},
        {dir.root(), QString::fromUtf8("Peekwell: 対応していない形式です: ") + dir.root()},
    };
    for (const Case &c : cases) {
        log.lines.clear();
        // Both placement flags must fail alike, each writing one line, hence the same line twice
        // below.
        EXPECT_FALSE(PKWShowAndWait(controller, c.path, true));
        EXPECT_FALSE(PKWShowAndWait(controller, c.path, false));
        EXPECT_EQ(log.lines, QStringList({c.logLine, c.logLine}));
        EXPECT_TRUE(snapshot() == before) << c.path.toStdString();
    }
}

TEST_F(PreviewControllerTest, AFailedShowTellsTheWordsOfItsLogLine)
{
    const QString brokenImage = dir.write("broken.png", "not a picture");
    struct Case {
        QString path;
        const char *reason;  // nullptr: shown, nothing told
    };
    const Case cases[] = {
        {text, nullptr},
        {blob, "対応していない形式です"},
        {dir.path("missing.txt"), "テキストファイルを開けませんでした"},
        {brokenImage, "画像を読み込めませんでした"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        log.lines.clear();
        QSignalSpy failed(&controller, &PKWPreviewController::showFailed);
        QSignalSpy finished(&controller, &PKWPreviewController::showFinished);
        EXPECT_EQ(PKWShowAndWait(controller, c.path), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_EQ(failed.count(), 0);
            continue;
        }
        // Stops the test here when no signal came, because front() must not be called on an empty
        // list.
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.front().at(0).toString(), c.path);
        EXPECT_EQ(failed.front().at(1).toString(), QString::fromUtf8(c.reason));
        // The log line is as it always was: the same words, then the path.
        EXPECT_EQ(log.lines,
                  QStringList({QStringLiteral("Peekwell: ") + QString::fromUtf8(c.reason) +
                               QStringLiteral(": ") + c.path}));
    }
    // The reason is the log format without the program's name in front and the path placeholder
    // behind.
    EXPECT_EQ(PKWReasonOfLogFormat("Peekwell: PDFにページがありません: %@"),
              QString::fromUtf8("PDFにページがありません"));
}

TEST_F(PreviewControllerTest, AStepTellsNothingOfTheFilesItPassesOver)
{
    // In stepping order: the first, a picture that cannot be read, then the one the step
    // shows. The files of no kind (blob, c-blob) are not in the folder's list at all.
    const QString first = dir.write("a-first.txt", "first");
    dir.write("b-broken.png", "not a picture");
    dir.write("c-blob", QByteArray("\0\1\2", 3));
    const QString shown = dir.write("d-shown.txt", "shown");
    ASSERT_TRUE(PKWShowAndWait(controller, first));
    log.lines.clear();
    // Created after the first show, so it counts only what the step emits.
    QSignalSpy failed(&controller, &PKWPreviewController::showFailed);
    PKWStepAndWait(controller, +1);
    EXPECT_EQ(controller.currentPath(), shown);
    EXPECT_EQ(failed.count(), 0);
    // The line of the file passed over is written as ever.
    EXPECT_EQ(log.lines, QStringList({QString::fromUtf8("Peekwell: 画像を読み込めませんでした: ") +
                                      dir.path("b-broken.png")}));
}

TEST_F(PreviewControllerTest, ReusedWindowKeepsTopLeftWhenKeepingPlacement)
{
    ASSERT_TRUE(PKWShowAndWait(controller, text, false));
    PKWPreviewWindow *window = controller.window();
    // Moves the window off its centred place, so that a kept corner can be told from a centred
    // one.
    window->move(40, 30);
    const QPoint topLeft = window->frameGeometry().topLeft();
    const QSize firstSize = window->size();

    ASSERT_TRUE(PKWShowAndWait(controller, tall, /*keepingPlacement=*/true));
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->frameGeometry().topLeft(), topLeft);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("tall.txt"));
    // Both files have only short lines, so the width stays the same; fifty lines against one make
    // the window taller.
    EXPECT_EQ(window->size().width(), firstSize.width());
    EXPECT_GT(window->size().height(), firstSize.height());

    // Without keeping the placement the window is centred again.
    ASSERT_TRUE(PKWShowAndWait(controller, text, false));
    EXPECT_NE(window->frameGeometry().topLeft(), topLeft);
}

TEST_F(PreviewControllerTest, WindowCannotShrinkBelowItsMinimum)
{
    ASSERT_TRUE(PKWShowAndWait(controller, tall, false));
    // Both sides are below the minimum, so 50 x 40 becomes 200 x 150.
    controller.window()->resize(50, 40);
    EXPECT_EQ(controller.window()->size(), QSize(200, 150));
    // The text window's smallest content (300 x 120) is still given as asked.
    ASSERT_TRUE(PKWShowAndWait(controller, text, false));
    // 120 is less than the 150 enforced just above, so the minimum must give way when the content
    // itself asks for a smaller window.
    EXPECT_EQ(controller.window()->size(), QSize(300, 120));
}

TEST_F(PreviewControllerTest, DismissalHidesInAgentModeAndClosesOtherwise)
{
    for (const bool agentMode : {false, true}) {
        // A new controller for each mode, so neither a window nor a visible state carries over
        // from the previous round.
        PKWPreviewController shown(portsWithRecordingLog());
        shown.setAgentMode(agentMode);
        QStringList events;
        QObject::connect(&shown, &PKWPreviewController::previewVisibleChanged, &shown,
                         [&](bool visible) { events.append(visible ? "shown" : "hidden"); });
        QObject::connect(&shown, &PKWPreviewController::dismissed, &shown,
                         [&] { events.append("dismissed"); });
        shown.dismissPreview();  // nothing shown: nothing happens
        ASSERT_TRUE(PKWShowAndWait(shown, text, false));
        ASSERT_TRUE(PKWShowAndWait(shown, tall, false));  // already visible: no second notice
        shown.dismissPreview();
        // The second dismissal finds nothing visible and must add no event, so "hidden" appears
        // once in the expected list.
        shown.dismissPreview();
        EXPECT_FALSE(shown.window()->isVisible()) << agentMode;
        EXPECT_EQ(shown.currentPath(), tall) << agentMode;  // kept for the next preview
        // Only agent mode emits dismissed, and it comes after the visibility change.
        const QStringList expected = agentMode ? QStringList{"shown", "hidden", "dismissed"}
                                               : QStringList{"shown", "hidden"};
        EXPECT_EQ(events, expected) << agentMode;
    }
}

// A new window is centred whatever the placement flag says: there is no placement to keep yet.
TEST_F(PreviewControllerTest, ANewWindowIsCentredWhateverThePlacementFlag)
{
    PKWPreviewController kept(portsWithRecordingLog());
    PKWPreviewController centred(portsWithRecordingLog());
    ASSERT_TRUE(PKWShowAndWait(kept, text, /*keepingPlacement=*/true));
    ASSERT_TRUE(PKWShowAndWait(centred, text, /*keepingPlacement=*/false));
    // Equal frames show that the flag made no difference to a first show.
    EXPECT_EQ(kept.window()->frameGeometry(), centred.window()->frameGeometry());
    // Rules out that the frames match merely because both windows were left at the screen's
    // origin.
    EXPECT_NE(kept.window()->frameGeometry().topLeft(), QPoint(0, 0));
}

}  // namespace
