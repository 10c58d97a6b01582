// SPDX-License-Identifier: MIT
// The preview keys, sent as key events to the real window's focused text view: the window
// turns them into signals, and the controller steps or dismisses on them.
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

class RecordingBeep final : public PKWBeepPort {
public:
    void beep() override { ++count; }
    int count = 0;
};

// Records what it was asked to open, and answers whether it started anything.
class RecordingDefaultApplication final : public PKWDefaultApplicationPort {
public:
    bool openInDefaultApplication(const QString &path) override
    {
        opened.append(path);
        return starts;
    }
    QStringList opened;
    bool starts = true;
};

class PreviewKeysTest : public ::testing::Test {
protected:
    PreviewKeysTest() : controller(testPorts())
    {
        QObject::connect(&controller, &PKWPreviewController::steppedTo, &controller,
                         [this](const QString &path) { stepped.append(path); });
        // Tall files, so the text view could scroll with the keys it is not given.
        const QByteArray lines = QByteArray("line\n").repeated(400);
        a = dir.write("a.txt", lines);
        b = dir.write("b.txt", lines);
        c = dir.write("c.txt", lines);
    }

    PKWPorts testPorts()
    {
        PKWPorts ports;
        ports.log = &log;
        ports.beep = &beep;
        ports.defaultApplication = &defaultApplication;
        return ports;
    }

    QPlainTextEdit *textView() const
    {
        return qobject_cast<QPlainTextEdit *>(controller.window()->contentView());
    }
    int scrollPosition() const { return textView()->verticalScrollBar()->value(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               bool autoRepeat = false)
    {
        QTest::sendKeyEvent(QTest::Press, textView(), key, QString(), modifiers);
        // The step reads its file off the GUI thread; the repeat comes once it is shown, as
        // a held key's repeats come slower than a text file is read.
        PKWFinishPreviewWork(controller);
        if (autoRepeat) {
            QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), /*autorep=*/true);
            QApplication::sendEvent(textView(), &repeat);
        }
        PKWFinishPreviewWork(controller);
    }

    PKWRecordingLog log;
    RecordingBeep beep;
    RecordingDefaultApplication defaultApplication;
    PKWScratchDir dir;
    PKWPreviewController controller;
    QStringList stepped;
    QString a, b, c;
};

TEST_F(PreviewKeysTest, ArrowsStepWhateverModifiersAreHeld)
{
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    ASSERT_NE(textView(), nullptr);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    };
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, b},   {Qt::Key_Down, Qt::ShiftModifier, c},
        {Qt::Key_Up, Qt::ControlModifier, b}, {Qt::Key_Left, Qt::AltModifier, a},
        {Qt::Key_Down, Qt::MetaModifier, b},
    };
    for (const Case &k : cases) {
        press(k.key, k.modifiers);
        EXPECT_EQ(controller.currentPath(), k.expected) << k.key;
        EXPECT_EQ(scrollPosition(), 0) << k.key;  // the text view never saw the key
    }
    EXPECT_EQ(stepped.size(), 5);
}

TEST_F(PreviewKeysTest, EveryAutoRepeatedPressIsAStepOfItsOwn)
{
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    press(Qt::Key_Right, Qt::NoModifier, /*autoRepeat=*/true);
    EXPECT_EQ(controller.currentPath(), c);
}

TEST_F(PreviewKeysTest, ARefusedStepStillConsumesTheKey)
{
    ASSERT_TRUE(PKWShowAndWait(controller, c, false));
    press(Qt::Key_Down);  // the last file: beep, no step
    EXPECT_EQ(beep.count, 1);
    EXPECT_EQ(controller.currentPath(), c);
    EXPECT_EQ(scrollPosition(), 0);
}

TEST_F(PreviewKeysTest, SpaceAndEscapeDismiss)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Escape}) {
        ASSERT_TRUE(PKWShowAndWait(controller, a, false));
        press(key, Qt::ShiftModifier);
        EXPECT_FALSE(controller.previewVisible()) << key;
        // Viewer mode: the window closes.
        EXPECT_FALSE(controller.window()->isVisible()) << key;
    }
}

TEST_F(PreviewKeysTest, EnterOpensTheShownFileAndDismisses)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        defaultApplication.opened.clear();
        ASSERT_TRUE(PKWShowAndWait(controller, b, false));
        press(key);
        EXPECT_EQ(defaultApplication.opened, QStringList{b}) << key;
        EXPECT_FALSE(controller.previewVisible()) << key;
        EXPECT_FALSE(controller.window()->isVisible()) << key;
    }
    // The keypad's Enter comes with the keypad modifier.
    defaultApplication.opened.clear();
    ASSERT_TRUE(PKWShowAndWait(controller, c, false));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(defaultApplication.opened, QStringList{c});
    EXPECT_FALSE(controller.previewVisible());
}

TEST_F(PreviewKeysTest, EnterWithNoApplicationToStartLeavesThePreview)
{
    // No default for the type, or the default is this program: nothing else happens.
    defaultApplication.starts = false;
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    press(Qt::Key_Return);
    EXPECT_EQ(defaultApplication.opened, QStringList{a});
    EXPECT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), a);
    EXPECT_EQ(scrollPosition(), 0);  // the text view never saw the key
    EXPECT_EQ(beep.count, 0);
    // Nothing is opened once the preview is gone.
    controller.dismissPreview();
    controller.openShownFile();
    EXPECT_EQ(defaultApplication.opened, QStringList{a});
}

TEST_F(PreviewKeysTest, OtherKeysReachTheTextView)
{
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    press(Qt::Key_PageDown);
    EXPECT_GT(scrollPosition(), 0);
    EXPECT_EQ(controller.currentPath(), a);
    EXPECT_TRUE(controller.previewVisible());
}

// The window alone: each preview key is one signal, whatever has the focus, and is consumed.
TEST_F(PreviewKeysTest, TheWindowSignalsEachPreviewKey)
{
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    PKWPreviewWindow *window = controller.window();
    // Only the spies listen: the controller no longer acts on the keys.
    QObject::disconnect(window, nullptr, &controller, nullptr);
    QSignalSpy dismissals(window, &PKWPreviewWindow::dismissRequested);
    QSignalSpy steps(window, &PKWPreviewWindow::stepRequested);
    QSignalSpy opens(window, &PKWPreviewWindow::openRequested);
    struct Case {
        Qt::Key key;
        int dismissals;
        QList<int> steps;
        int opens = 0;
    };
    const Case cases[] = {
        {Qt::Key_Space, 1, {}},    {Qt::Key_Escape, 1, {}}, {Qt::Key_Left, 0, {-1}},
        {Qt::Key_Up, 0, {-1}},     {Qt::Key_Right, 0, {1}}, {Qt::Key_Down, 0, {1}},
        {Qt::Key_PageDown, 0, {}}, {Qt::Key_A, 0, {}},      {Qt::Key_Return, 0, {}, 1},
        {Qt::Key_Enter, 0, {}, 1},
    };
    for (const Case &k : cases) {
        dismissals.clear();
        steps.clear();
        opens.clear();
        press(k.key);
        EXPECT_EQ(dismissals.size(), k.dismissals) << k.key;
        EXPECT_EQ(opens.size(), k.opens) << k.key;
        QList<int> deltas;
        for (const QList<QVariant> &arguments : std::as_const(steps)) {
            deltas.append(arguments.at(0).toInt());
        }
        EXPECT_EQ(deltas, k.steps) << k.key;
    }
    EXPECT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), a);
    EXPECT_TRUE(defaultApplication.opened.isEmpty());
    // Only PageDown reached the text view (the arrows, Space and Enter never did).
    EXPECT_GT(scrollPosition(), 0);
}

}  // namespace
