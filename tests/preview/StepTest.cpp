// SPDX-License-Identifier: MIT
// The preview's step through the folder: the controller's show, its list of the folder's files,
// the 40 tries, the beep, and the steps it reports for the file manager's selection to follow.
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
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
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));

    stepper->controller->stepPreviewBy(-1);
    EXPECT_EQ(stepper->beep.count, 1);
    EXPECT_EQ(stepper->controller->currentPath(), a);

    stepper->controller->stepPreviewBy(+1);
    stepper->controller->stepPreviewBy(+1);
    EXPECT_EQ(stepper->controller->currentPath(), c);
    EXPECT_EQ(stepper->controller->window()->windowTitle(), "c.txt");
    stepper->controller->stepPreviewBy(+1);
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
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));
    stepper->controller->window()->move(40, 60);
    const QPoint topLeft = stepper->controller->window()->frameGeometry().topLeft();
    stepper->controller->stepPreviewBy(+1);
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
        ASSERT_TRUE(stepper->controller->showPreviewForPath(current, false));
        stepper->controller->stepPreviewBy(+1);
        stepper->controller->stepPreviewBy(-1);
        EXPECT_EQ(stepper->controller->currentPath(), current);
    }
    file("second.txt");  // not seen: the list is kept while the folder stays the same
    ASSERT_TRUE(stepper->controller->showPreviewForPath(readme, false));
    stepper->controller->stepPreviewBy(+1);
    EXPECT_EQ(stepper->controller->currentPath(), readme);
    EXPECT_EQ(stepper->controller->navFiles(), QStringList{only});
    EXPECT_EQ(stepper->beep.count, 0);
    EXPECT_TRUE(stepper->stepped.isEmpty());
}

TEST_F(SteppingTest, NothingHappensWithoutAVisiblePreview)
{
    const QString a = file("a.txt");
    file("b.txt");
    stepper->controller->stepPreviewBy(+1);  // no current file yet
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));
    stepper->controller->stepPreviewBy(+1);
    stepper->controller->dismissPreview();
    EXPECT_EQ(stepper->controller->navFiles(), std::nullopt);
    EXPECT_EQ(stepper->controller->navDir(), std::nullopt);
    stepper->controller->stepPreviewBy(-1);
    EXPECT_EQ(stepper->controller->currentPath(), dir.path("b.txt"));
    EXPECT_EQ(stepper->beep.count, 0);
    EXPECT_EQ(stepper->stepped.size(), 1);
}

TEST_F(SteppingTest, PackageFolderIsAStepTargetAndATrailingSlashIsFoundByName)
{
    const QString a = file("a.txt");
    makeFolder("Notes.rtfd");  // the stand-in converter makes text of any path
    const QString z = file("z.txt");
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));
    stepper->controller->stepPreviewBy(+1);
    EXPECT_EQ(stepper->controller->currentPath(), dir.path("Notes.rtfd"));

    stepper->controller->dismissPreview();
    const QString slashed = dir.path("Notes.rtfd") + u'/';
    ASSERT_TRUE(stepper->controller->showPreviewForPath(slashed, false));
    stepper->controller->stepPreviewBy(+1);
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
        ASSERT_TRUE(stepper.showPreviewForPath(first, false));
        stepper.stepPreviewBy(+1);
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
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));
    stepper->controller->stepPreviewBy(+1);
    stepper->controller->stepPreviewBy(+1);
    stepper->controller->stepPreviewBy(-1);
    const QString root = dir.root();
    // Unescaped: the file manager is asked to select exactly these paths.
    ASSERT_EQ(stepper->stepped, (QStringList{quoted, linefeed, quoted}));
    EXPECT_EQ(quoted, root + "/b\"\\.txt");
    EXPECT_EQ(stepper->controller->currentPath(), quoted);
    EXPECT_EQ(linefeed, root + "/c\nd.txt");
}

// While a candidate's builder waits for the converter, the event loop turns: a dismissal then
// drops the list and ends the step with the beep; a second step request is ignored.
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
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));
    QTimer::singleShot(100, stepper->controller.get(),
                       [this] { stepper->controller->dismissPreview(); });
    stepper->controller->stepPreviewBy(+1);
    EXPECT_EQ(stepper->beep.count, 1);
    EXPECT_EQ(stepper->controller->currentPath(), a);  // c.txt was never tried
    EXPECT_FALSE(stepper->controller->previewVisible());
    EXPECT_EQ(stepper->controller->navFiles(), std::nullopt);
    EXPECT_EQ(stepper->log.lines.size(), 1);  // only b.rtf failed
    EXPECT_TRUE(stepper->stepped.isEmpty());
    EXPECT_FALSE(stepper->controller->stepping());
}

TEST_F(NestedSteppingTest, AStepRequestDuringAStepIsDropped)
{
    ASSERT_TRUE(stepper->controller->showPreviewForPath(a, false));
    bool wasStepping = false;
    QTimer::singleShot(100, stepper->controller.get(), [this, &wasStepping] {
        wasStepping = stepper->controller->stepping();
        stepper->controller->stepPreviewBy(+1);
    });
    stepper->controller->stepPreviewBy(+1);
    EXPECT_TRUE(wasStepping);
    EXPECT_EQ(stepper->controller->currentPath(), c);
    EXPECT_EQ(stepper->stepped, QStringList{c});
    EXPECT_EQ(stepper->log.lines.size(), 1);
    EXPECT_EQ(stepper->beep.count, 0);
}

}  // namespace
