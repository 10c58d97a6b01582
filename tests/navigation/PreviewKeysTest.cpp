// SPDX-License-Identifier: MIT
// The preview keys, sent as key events to the real window's focused text view.
#include "app/AppDelegate.h"
#include "app/Launch.h"
#include "preview/PreviewWindow.h"
#include "finder/FinderFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

namespace {

// Each test opens one of three sibling files through the delegate, sends key events straight to
// the widget its window shows, then reads back the current path, the window's visibility or the
// scroll bar. A key the preview takes leaves the scroll position at 0, while one it lets through
// moves the 400-line text. A file has to be shown before the first press, because the text view is
// fetched from the delegate's window each time. The delegate runs on fake ports, which record
// executed scripts and beeps.
class PreviewKeysTest : public ::testing::Test {
protected:
    PreviewKeysTest() : delegate(fakes.ports)
    {
        PKWSetApplicationDelegate(&delegate);
        // Tall files, so the text view could scroll with the keys it is not given.
        const QByteArray lines = QByteArray("line\n").repeated(400);
        a = dir.write("a.txt", lines);
        b = dir.write("b.txt", lines);
        c = dir.write("c.txt", lines);
    }
    // The body runs before the members are destroyed, so the process-wide pointer is cleared while
    // the delegate still exists.
    ~PreviewKeysTest() override { PKWSetApplicationDelegate(nullptr); }

    // Null when the content view is of another type, so scrollPosition() and press() need a text
    // file on show.
    QPlainTextEdit *textView() const
    {
        return qobject_cast<QPlainTextEdit *>(delegate.window()->contentView());
    }
    int scrollPosition() const { return textView()->verticalScrollBar()->value(); }
    // With autoRepeat one call delivers two presses, a plain one and then one flagged as a repeat.
    // No release is sent.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               bool autoRepeat = false)
    {
        QTest::sendKeyEvent(QTest::Press, textView(), key, QString(), modifiers);
        if (autoRepeat) {
            QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), /*autorep=*/true);
            QApplication::sendEvent(textView(), &repeat);
        }
    }

    PKWScratchDir dir;
    PKWFinderFakes fakes;
    // Declared after the fakes: it is built from their ports and destroyed before them.
    PKWAppDelegate delegate;
    QString a, b, c;
};

TEST_F(PreviewKeysTest, ArrowsStepWhateverModifiersAreHeld)
{
    ASSERT_TRUE(delegate.showPreviewForPath(a, false));
    ASSERT_NE(textView(), nullptr);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    };
    // Each case starts where the last one ended: from a, the path goes b, c, b, a, b.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, b},   {Qt::Key_Down, Qt::ShiftModifier, c},
        {Qt::Key_Up, Qt::ControlModifier, b}, {Qt::Key_Left, Qt::AltModifier, a},
        {Qt::Key_Down, Qt::MetaModifier, b},
    };
    for (const Case &k : cases) {
        press(k.key, k.modifiers);
        EXPECT_EQ(delegate.currentPath(), k.expected) << k.key;
        EXPECT_EQ(scrollPosition(), 0) << k.key;  // the text view never saw the key
    }
    EXPECT_EQ(fakes.scripting.executed.size(), 5);
}

TEST_F(PreviewKeysTest, EveryAutoRepeatedPressIsAStepOfItsOwn)
{
    ASSERT_TRUE(delegate.showPreviewForPath(a, false));
    // The first press goes from a to b and the repeat from b to c; a dropped repeat would leave b.
    press(Qt::Key_Right, Qt::NoModifier, /*autoRepeat=*/true);
    EXPECT_EQ(delegate.currentPath(), c);
}

TEST_F(PreviewKeysTest, ARefusedStepStillConsumesTheKey)
{
    ASSERT_TRUE(delegate.showPreviewForPath(c, false));
    press(Qt::Key_Down);  // the last file: beep, no step
    EXPECT_EQ(fakes.beep.count, 1);
    EXPECT_EQ(delegate.currentPath(), c);
    EXPECT_EQ(scrollPosition(), 0);
}

TEST_F(PreviewKeysTest, SpaceAndEscapeDismiss)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Escape}) {
        // Shown again in each round, since the key before has closed the window.
        ASSERT_TRUE(delegate.showPreviewForPath(a, false));
        press(key, Qt::ShiftModifier);
        EXPECT_FALSE(delegate.previewVisible()) << key;
        // Viewer mode: the window closes.
        EXPECT_FALSE(delegate.window()->isVisible()) << key;
    }
}

TEST_F(PreviewKeysTest, OtherKeysReachTheTextView)
{
    ASSERT_TRUE(delegate.showPreviewForPath(a, false));
    press(Qt::Key_PageDown);
    EXPECT_GT(scrollPosition(), 0);
    EXPECT_EQ(delegate.currentPath(), a);
    EXPECT_TRUE(delegate.previewVisible());
}

TEST_F(PreviewKeysTest, WithoutADelegateTheKeysGoOnToTheView)
{
    ASSERT_TRUE(delegate.showPreviewForPath(a, false));
    // Only the registration goes; the fixture's delegate still owns the window and can be asked
    // about it.
    PKWSetApplicationDelegate(nullptr);
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    press(Qt::Key_Escape);
    EXPECT_EQ(delegate.currentPath(), a);
    EXPECT_TRUE(delegate.previewVisible());
    EXPECT_GT(scrollPosition(), 0);  // the text view scrolled with the arrow
}

}  // namespace
