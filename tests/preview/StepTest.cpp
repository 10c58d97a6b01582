// SPDX-License-Identifier: MIT
// The preview's step through the folder: the controller's show, its list of the folder's files,
// the 40 tries, the beep, and the steps it reports for the file manager's selection to follow.
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "preview/SiblingLists.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace {

class RecordingBeep final : public PKWBeepPort {
public:
    void beep() override { ++count; }
    int count = 0;
};

// A controller with a recording log and beep, and the steps it reported.
struct Stepper {
    explicit Stepper(const QString &converter = PKWTestToolPath(QStringLiteral("fake-print-args")))
    {
        PKWPorts ports;
        ports.log = &log;
        ports.beep = &beep;
        ports.textutilPath = converter;
        controller = std::make_unique<PKWPreviewController>(ports);
        QObject::connect(controller.get(), &PKWPreviewController::steppedTo, controller.get(),
                         [this](const QString &path) { stepped.append(path); });
    }
    PKWRecordingLog log;
    RecordingBeep beep;
    std::unique_ptr<PKWPreviewController> controller;
    QStringList stepped;
};

class SteppingTest : public ::testing::Test {
protected:
    QString file(const QString &name) { return dir.write(name, "text of " + name.toUtf8()); }
    // A folder: listed by its name alone, whatever it holds.
    QString makeFolder(const QString &name)
    {
        EXPECT_TRUE(QDir(dir.root()).mkdir(name));
        return dir.path(name);
    }

    PKWScratchDir dir;
    std::unique_ptr<Stepper> stepper = std::make_unique<Stepper>();
};

TEST_F(SteppingTest, EndsBeepWithoutMovingOrWrapping)
{
    const QString a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));

    PKWStepAndWait(*stepper->controller, -1);
    EXPECT_EQ(stepper->beep.count, 1);
    EXPECT_EQ(stepper->controller->currentPath(), a);

    PKWStepAndWait(*stepper->controller, +1);
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->controller->currentPath(), c);
    EXPECT_EQ(stepper->controller->window()->windowTitle(), "c.txt");
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->beep.count, 2);
    EXPECT_EQ(stepper->controller->currentPath(), c);
    EXPECT_EQ(stepper->stepped, (QStringList{b, c}));
    EXPECT_EQ(stepper->controller->navDir(), dir.root());
    EXPECT_FALSE(stepper->controller->stepping());
}

TEST_F(SteppingTest, StepKeepsTheWindowsTopLeftCorner)
{
    const QString a = dir.write("a.txt", "short");
    dir.write("b.txt", QByteArray("a much longer line of text than the first one\n").repeated(30));
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));
    stepper->controller->window()->move(40, 60);
    const QPoint topLeft = stepper->controller->window()->frameGeometry().topLeft();
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->controller->currentPath(), dir.path("b.txt"));
    EXPECT_EQ(stepper->controller->window()->frameGeometry().topLeft(), topLeft);
}

TEST_F(SteppingTest, FewerThanTwoEntriesOrAnUnlistedFileDoNothingSilently)
{
    const QString only = file("only.txt");
    const QString readme = file("README");  // previewed by content, never listed
    file(".other.txt");
    file("other.unknownext");
    for (const QString &current : {only, readme}) {
        ASSERT_TRUE(PKWShowAndWait(*stepper->controller, current, false));
        PKWStepAndWait(*stepper->controller, +1);
        PKWStepAndWait(*stepper->controller, -1);
        EXPECT_EQ(stepper->controller->currentPath(), current);
    }
    file("second.txt");  // not seen: the list is kept while the folder stays the same
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, readme, false));
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->controller->currentPath(), readme);
    EXPECT_EQ(stepper->controller->navFiles(), QStringList{only});
    EXPECT_EQ(stepper->beep.count, 0);
    EXPECT_TRUE(stepper->stepped.isEmpty());
}

TEST_F(SteppingTest, NothingHappensWithoutAVisiblePreview)
{
    const QString a = file("a.txt");
    file("b.txt");
    PKWStepAndWait(*stepper->controller, +1);  // no current file yet
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));
    PKWStepAndWait(*stepper->controller, +1);
    stepper->controller->dismissPreview();
    EXPECT_EQ(stepper->controller->navFiles(), std::nullopt);
    EXPECT_EQ(stepper->controller->navDir(), std::nullopt);
    PKWStepAndWait(*stepper->controller, -1);
    EXPECT_EQ(stepper->controller->currentPath(), dir.path("b.txt"));
    EXPECT_EQ(stepper->beep.count, 0);
    EXPECT_EQ(stepper->stepped.size(), 1);
}

TEST_F(SteppingTest, PackageFolderIsAStepTargetAndATrailingSlashIsFoundByName)
{
    const QString a = file("a.txt");
    makeFolder("Notes.rtfd");  // the stand-in converter makes text of any path
    const QString z = file("z.txt");
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->controller->currentPath(), dir.path("Notes.rtfd"))
        << stepper->log.lines.join('\n').toStdString();

    stepper->controller->dismissPreview();
    const QString slashed = dir.path("Notes.rtfd") + u'/';
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, slashed, false));
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->controller->currentPath(), z);
    EXPECT_EQ(stepper->stepped, (QStringList{dir.path("Notes.rtfd"), z}));
}

TEST_F(SteppingTest, FailingEntriesAreSkippedUpToFortyTries)
{
    struct Case {
        int failures;
        bool reachesLast;
    };
    for (const Case c : {Case{3, true}, Case{39, true}, Case{40, false}}) {
        PKWScratchDir folder;
        Stepper caseStepper;
        PKWPreviewController &stepper = *caseStepper.controller;
        const QString first = folder.write("a.txt", "first");
        for (int k = 1; k <= c.failures; ++k) {
            ASSERT_TRUE(QDir(folder.root()).mkdir(QStringLiteral("f%1.txt").arg(k)));
        }
        const QString last = folder.write("z.txt", "last");
        ASSERT_TRUE(PKWShowAndWait(stepper, first, false));
        PKWStepAndWait(stepper, +1);
        EXPECT_EQ(caseStepper.log.lines.size(), c.failures) << c.failures;  // one per failed build
        if (c.reachesLast) {
            EXPECT_EQ(stepper.currentPath(), last) << c.failures;
            EXPECT_EQ(caseStepper.stepped, QStringList{last});
            EXPECT_EQ(caseStepper.beep.count, 0);
        } else {
            EXPECT_EQ(stepper.currentPath(), first);
            EXPECT_EQ(stepper.window()->windowTitle(), "a.txt");
            EXPECT_TRUE(caseStepper.stepped.isEmpty());
            EXPECT_EQ(caseStepper.beep.count, 1);
        }
    }
}

TEST_F(SteppingTest, EverySuccessReportsTheExactPathOnce)
{
    const QString a = file("a.txt");
    const QString quoted = file("b\"\\.txt");
    const QString linefeed = file("c\nd.txt");
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));
    PKWStepAndWait(*stepper->controller, +1);
    PKWStepAndWait(*stepper->controller, +1);
    PKWStepAndWait(*stepper->controller, -1);
    const QString root = dir.root();
    // Unescaped: the file manager is asked to select exactly these paths.
    ASSERT_EQ(stepper->stepped, (QStringList{quoted, linefeed, quoted}));
    EXPECT_EQ(quoted, root + "/b\"\\.txt");
    EXPECT_EQ(stepper->controller->currentPath(), quoted);
    EXPECT_EQ(linefeed, root + "/c\nd.txt");
}

TEST_F(SteppingTest, TheFolderIsListedOnceWhileItStaysAsItWas)
{
    const QString a = file("a.txt"), b = file("b.txt");
    PKWPreviewController &controller = *stepper->controller;
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    PKWStepAndWait(controller, +1);  // from the list made in the background since the show
    EXPECT_EQ(controller.currentPath(), b);
    EXPECT_EQ(controller.siblingLists().listingsMade(), 1);
    // A new preview in the same folder, unchanged: its list is still the one kept.
    controller.dismissPreview();
    ASSERT_TRUE(PKWShowAndWait(controller, b, false));
    PKWStepAndWait(controller, -1);
    EXPECT_EQ(controller.currentPath(), a);
    EXPECT_EQ(controller.siblingLists().listingsMade(), 1);
    // The folder changed: it is listed again, and the new file is a step target.
    controller.dismissPreview();
    QThread::msleep(5);  // past the modification time's resolution
    const QString c = file("c.txt");
    ASSERT_TRUE(PKWShowAndWait(controller, b, false));
    PKWStepAndWait(controller, +1);
    EXPECT_EQ(controller.currentPath(), c);
    EXPECT_EQ(controller.siblingLists().listingsMade(), 2);
    EXPECT_EQ(stepper->stepped, (QStringList{b, a, c}));
}

TEST_F(SteppingTest, AStepAskedBeforeTheListIsReadyWaitsForIt)
{
    const QString a = file("a.txt"), b = file("b.txt");
    PKWPreviewController &controller = *stepper->controller;
    // The arrow comes in the same turn of the event loop as the preview: the listing that
    // the show started cannot have ended.
    bool stepAsked = false;
    QObject::connect(&controller, &PKWPreviewController::showFinished, &controller,
                     [&controller, &stepAsked](const QString &, bool shown) {
                         if (shown && !stepAsked) {
                             stepAsked = true;
                             controller.stepPreviewBy(+1);
                             EXPECT_TRUE(controller.stepping());
                         }
                     });
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    ASSERT_TRUE(PKWFinishPreviewWork(controller));
    EXPECT_TRUE(stepAsked);
    EXPECT_EQ(controller.currentPath(), b);
    EXPECT_EQ(stepper->stepped, QStringList{b});
    EXPECT_EQ(controller.siblingLists().listingsMade(), 1);  // the one under way, not another
}

// While a candidate is read (its converter runs), the GUI thread goes on: a dismissal then ends
// the step with the beep and the converter at once; a second step request is dropped.
class NestedSteppingTest : public SteppingTest {
protected:
    NestedSteppingTest()
    {
        const QString slowConverter = dir.write(
            "slow-converter", "#!/bin/sh\nexec >&-\nsleep 0.4\n");  // waited for, not read
        QFile::setPermissions(slowConverter,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        stepper = std::make_unique<Stepper>(slowConverter);
        a = file("a.txt");
        dir.write("b.rtf", QByteArray("\0\1\2\3", 4));  // no text to fall back on
        c = file("c.txt");
    }
    QString a, c;
};

TEST_F(NestedSteppingTest, DismissalDuringAStepEndsItWithTheBeep)
{
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));
    QTimer::singleShot(100, stepper->controller.get(),
                       [this] { stepper->controller->dismissPreview(); });
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_EQ(stepper->beep.count, 1);
    EXPECT_EQ(stepper->controller->currentPath(), a);  // c.txt was never tried
    EXPECT_FALSE(stepper->controller->previewVisible());
    EXPECT_EQ(stepper->controller->navFiles(), std::nullopt);
    // b.rtf's read was dropped at the dismissal, before its converter ended: no line for it.
    EXPECT_TRUE(stepper->log.lines.isEmpty()) << stepper->log.lines.join('\n').toStdString();
    EXPECT_TRUE(stepper->stepped.isEmpty());
    EXPECT_FALSE(stepper->controller->stepping());
    EXPECT_FALSE(stepper->controller->showPending());
}

TEST_F(NestedSteppingTest, AStepRequestDuringAStepIsDropped)
{
    ASSERT_TRUE(PKWShowAndWait(*stepper->controller, a, false));
    bool wasStepping = false;
    QTimer::singleShot(100, stepper->controller.get(), [this, &wasStepping] {
        wasStepping = stepper->controller->stepping();
        PKWStepAndWait(*stepper->controller, +1);
    });
    PKWStepAndWait(*stepper->controller, +1);
    EXPECT_TRUE(wasStepping);
    EXPECT_EQ(stepper->controller->currentPath(), c);
    EXPECT_EQ(stepper->stepped, QStringList{c});
    EXPECT_EQ(stepper->log.lines.size(), 1);
    EXPECT_EQ(stepper->beep.count, 0);
}

}  // namespace
