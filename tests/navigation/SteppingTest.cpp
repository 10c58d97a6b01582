// SPDX-License-Identifier: MIT
#include "navigation/Stepping.h"

#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "finder/FinderFakes.h"
#include "finder/FinderScripting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

TEST(CompareFilenamesTest, CaseFoldedWithNumbersByValue)
{
    struct Case {
        const char *first;
        const char *second;
        int order;
    };
    const Case cases[] = {
        {"img2.png", "img10.png", -1},
        {"a.txt", "B.txt", -1},
        {"B.txt", "a.txt", 1},
        {"file009", "file9", -1},  // equal values, then the exact text decides
        {"a", "a1", -1},
        {"x10y2", "x10y10", -1},
        {"1000", "999", 1},
        {"img007.png", "img7.png", -1},
        {"Report.txt", "report.txt", -1},  // equal but for case: exact text, "R" < "r"
        {"same.txt", "same.txt", 0},
        {"", "a", -1},
        {"\xc3\x84pfel.txt", "\xc3\xa4pfel.txt", -1},  // Ä and ä fold together
        {"\xc3\xa4pfel.txt", "b.txt", 1},
        {"99999999999999999999999.txt", "100000000000000000000000.txt", -1},  // past 64 bits
    };
    for (const Case &c : cases) {
        const QString first = QString::fromUtf8(c.first);
        const QString second = QString::fromUtf8(c.second);
        EXPECT_EQ(PKWCompareFilenames(first, second), c.order)
            << c.first << " vs " << c.second;
        EXPECT_EQ(PKWCompareFilenames(second, first), -c.order)
            << c.second << " vs " << c.first;
    }
}

// A sort is only stable across runs when the order is total: no two different names compare
// equal, and the order is transitive over names that mix case, digits and leading zeros.
TEST(CompareFilenamesTest, IsATotalOrder)
{
    const QStringList names = {"a",     "A",    "a1",    "a01",   "A1",    "a10",    "a2", "a.txt",
                               "A.txt", "a0",   "a00",   "b",     "B",     "1",      "01", "001",
                               "10",    "9",    "_x",    "a b",   "a-b",   "ab",     "aB", "Ab",
                               "x2y10", "x2y9", "x02y9", "x.TXT", "x.txt", "x1.txt", "",   "0",
                               "00a",   "0a",   "a1b",   "a1B"};
    for (const QString &a : names) {
        for (const QString &b : names) {
            const int ab = PKWCompareFilenames(a, b);
            ASSERT_EQ(ab, -PKWCompareFilenames(b, a))
                << a.toStdString() << "," << b.toStdString();
            ASSERT_EQ(ab == 0, a == b) << a.toStdString() << "," << b.toStdString();
            for (const QString &c : names) {
                if (ab < 0 && PKWCompareFilenames(b, c) < 0) {
                    ASSERT_LT(PKWCompareFilenames(a, c), 0)
                        << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
                }
            }
        }
    }
}

TEST(PathComponentsTest, FolderAndJoin)
{
    EXPECT_EQ(PKWDeletingLastPathComponent("/a/b.txt"), "/a");
    EXPECT_EQ(PKWDeletingLastPathComponent("/a/Notes.rtfd/"), "/a");
    EXPECT_EQ(PKWDeletingLastPathComponent("/b.txt"), "/");
    EXPECT_EQ(PKWDeletingLastPathComponent("b.txt"), "");
    EXPECT_EQ(PKWAppendingPathComponent("/a", "b.txt"), "/a/b.txt");
    EXPECT_EQ(PKWAppendingPathComponent("/", "b.txt"), "/b.txt");
}

class SteppingTest : public ::testing::Test {
protected:
    SteppingTest()
    {
        fakes.ports.textutilPath = PKWTestToolPath(QStringLiteral("fake-print-args"));
        delegate = std::make_unique<PKWAppDelegate>(fakes.ports);
    }

    QString file(const QString &name) { return dir.write(name, "text of " + name.toUtf8()); }
    // A folder: listed by its name alone, whatever it holds.
    QString makeFolder(const QString &name)
    {
        EXPECT_TRUE(QDir(dir.root()).mkdir(name));
        return dir.path(name);
    }
    QString syncScript(const QString &path) const { return PKWSelectionSettingScriptForPath(path); }
    QStringList scriptsRun() const { return fakes.scripting.executed; }

    PKWScratchDir dir;
    PKWFinderFakes fakes;
    std::unique_ptr<PKWAppDelegate> delegate;
};

TEST_F(SteppingTest, ListHoldsPreviewableNamesInOrder)
{
    file(".hidden.txt");
    file(".gitignore");  // a dot name, whatever its extension
    file("img10.png");
    file("img2.png");
    file("B.txt");
    file("a.txt");
    file("data.unknownext");
    file("README");  // text by its content, but no known extension
    file("LOUD.TXT");
    makeFolder("Notes.rtfd");  // a package folder, listed like a file
    file("trailing.");
    const QString r = dir.root() + u'/';
    const QStringList expected{r + "a.txt",     r + "B.txt",    r + "img2.png",
                               r + "img10.png", r + "LOUD.TXT", r + "Notes.rtfd"};
    EXPECT_EQ(PKWPreviewableSiblingsInFolder(dir.root()), expected);
    EXPECT_EQ(PKWPreviewableSiblingsInFolder(dir.path("no-such-folder")), QStringList{});
}

TEST_F(SteppingTest, EndsBeepWithoutMovingOrWrapping)
{
    const QString a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));

    delegate->stepPreviewBy(-1);
    EXPECT_EQ(fakes.beep.count, 1);
    EXPECT_EQ(delegate->currentPath(), a);

    delegate->stepPreviewBy(+1);
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(delegate->currentPath(), c);
    EXPECT_EQ(delegate->window()->windowTitle(), "c.txt");
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(fakes.beep.count, 2);
    EXPECT_EQ(delegate->currentPath(), c);
    EXPECT_EQ(scriptsRun(), (QStringList{syncScript(b), syncScript(c)}));
    EXPECT_EQ(delegate->navDir(), dir.root());
    EXPECT_FALSE(delegate->stepping());
}

TEST_F(SteppingTest, StepKeepsTheWindowsTopLeftCorner)
{
    const QString a = dir.write("a.txt", "short");
    dir.write("b.txt", QByteArray("a much longer line of text than the first one\n").repeated(30));
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));
    delegate->window()->move(40, 60);
    const QPoint topLeft = delegate->window()->frameGeometry().topLeft();
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(delegate->currentPath(), dir.path("b.txt"));
    EXPECT_EQ(delegate->window()->frameGeometry().topLeft(), topLeft);
}

TEST_F(SteppingTest, FewerThanTwoEntriesOrAnUnlistedFileDoNothingSilently)
{
    const QString only = file("only.txt");
    const QString readme = file("README");  // previewed by content, never listed
    file(".other.txt");
    file("other.unknownext");
    for (const QString &current : {only, readme}) {
        ASSERT_TRUE(delegate->showPreviewForPath(current, false));
        delegate->stepPreviewBy(+1);
        delegate->stepPreviewBy(-1);
        EXPECT_EQ(delegate->currentPath(), current);
    }
    file("second.txt");  // not seen: the list is kept while the folder stays the same
    ASSERT_TRUE(delegate->showPreviewForPath(readme, false));
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(delegate->currentPath(), readme);
    EXPECT_EQ(delegate->navFiles(), QStringList{only});
    EXPECT_EQ(fakes.beep.count, 0);
    EXPECT_TRUE(scriptsRun().isEmpty());
}

TEST_F(SteppingTest, NothingHappensWithoutAVisiblePreview)
{
    const QString a = file("a.txt");
    file("b.txt");
    delegate->stepPreviewBy(+1);  // no current file yet
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));
    delegate->stepPreviewBy(+1);
    delegate->dismissPreview();
    EXPECT_EQ(delegate->navFiles(), std::nullopt);
    EXPECT_EQ(delegate->navDir(), std::nullopt);
    delegate->stepPreviewBy(-1);
    EXPECT_EQ(delegate->currentPath(), dir.path("b.txt"));
    EXPECT_EQ(fakes.beep.count, 0);
    EXPECT_EQ(scriptsRun().size(), 1);
}

TEST_F(SteppingTest, PackageFolderIsAStepTargetAndATrailingSlashIsFoundByName)
{
    const QString a = file("a.txt");
    makeFolder("Notes.rtfd");  // the stand-in converter makes text of any path
    const QString z = file("z.txt");
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(delegate->currentPath(), dir.path("Notes.rtfd"));

    delegate->dismissPreview();
    const QString slashed = dir.path("Notes.rtfd") + u'/';
    ASSERT_TRUE(delegate->showPreviewForPath(slashed, false));
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(delegate->currentPath(), z);
    EXPECT_EQ(scriptsRun(), (QStringList{syncScript(dir.path("Notes.rtfd")), syncScript(z)}));
}

TEST_F(SteppingTest, FailingEntriesAreSkippedUpToFortyTries)
{
    struct Case {
        int failures;
        bool reachesLast;
    };
    for (const Case c : {Case{3, true}, Case{39, true}, Case{40, false}}) {
        PKWScratchDir folder;
        PKWFinderFakes caseFakes;
        PKWAppDelegate stepper(caseFakes.ports);
        const QString first = folder.write("a.txt", "first");
        for (int k = 1; k <= c.failures; ++k) {
            ASSERT_TRUE(QDir(folder.root()).mkdir(QStringLiteral("f%1.txt").arg(k)));
        }
        const QString last = folder.write("z.txt", "last");
        ASSERT_TRUE(stepper.showPreviewForPath(first, false));
        stepper.stepPreviewBy(+1);
        EXPECT_EQ(caseFakes.log.lines.size(), c.failures) << c.failures;  // one per failed build
        if (c.reachesLast) {
            EXPECT_EQ(stepper.currentPath(), last) << c.failures;
            EXPECT_EQ(caseFakes.scripting.executed, QStringList{syncScript(last)});
            EXPECT_EQ(caseFakes.beep.count, 0);
        } else {
            EXPECT_EQ(stepper.currentPath(), first);
            EXPECT_EQ(stepper.window()->windowTitle(), "a.txt");
            EXPECT_TRUE(caseFakes.scripting.executed.isEmpty());
            EXPECT_EQ(caseFakes.beep.count, 1);
        }
    }
}

TEST_F(SteppingTest, EverySuccessSendsOneEscapedSelectionScript)
{
    const QString a = file("a.txt");
    const QString quoted = file("b\"\\.txt");
    const QString linefeed = file("c\nd.txt");
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));
    delegate->stepPreviewBy(+1);
    delegate->stepPreviewBy(+1);
    delegate->stepPreviewBy(-1);
    const QString root = dir.root();
    const QString quotedInScript = root + "/b\\\"\\\\.txt";
    const QString linefeedInScript = root + "/c\nd.txt";
    ASSERT_EQ(scriptsRun().size(), 3);
    EXPECT_TRUE(scriptsRun().at(0).contains("(POSIX file \"" + quotedInScript + "\")"));
    EXPECT_TRUE(scriptsRun().at(1).contains("(POSIX file \"" + linefeedInScript + "\")"));
    EXPECT_EQ(scriptsRun().at(2), syncScript(quoted));
    EXPECT_EQ(fakes.scripting.made, scriptsRun());
    EXPECT_EQ(delegate->currentPath(), quoted);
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
        fakes.ports.textutilPath = slowConverter;
        delegate = std::make_unique<PKWAppDelegate>(fakes.ports);
        a = file("a.txt");
        dir.write("b.rtf", QByteArray("\0\1\2\3", 4));  // no text to fall back on
        c = file("c.txt");
    }
    QString a, c;
};

TEST_F(NestedSteppingTest, DismissalDuringAStepEndsItWithTheBeep)
{
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));
    QTimer::singleShot(100, delegate.get(), [this] { delegate->dismissPreview(); });
    delegate->stepPreviewBy(+1);
    EXPECT_EQ(fakes.beep.count, 1);
    EXPECT_EQ(delegate->currentPath(), a);  // c.txt was never tried
    EXPECT_FALSE(delegate->previewVisible());
    EXPECT_EQ(delegate->navFiles(), std::nullopt);
    EXPECT_EQ(fakes.log.lines.size(), 1);  // only b.rtf failed
    EXPECT_TRUE(scriptsRun().isEmpty());
    EXPECT_FALSE(delegate->stepping());
}

TEST_F(NestedSteppingTest, AStepRequestDuringAStepIsDropped)
{
    ASSERT_TRUE(delegate->showPreviewForPath(a, false));
    bool wasStepping = false;
    QTimer::singleShot(100, delegate.get(), [this, &wasStepping] {
        wasStepping = delegate->stepping();
        delegate->stepPreviewBy(+1);
    });
    delegate->stepPreviewBy(+1);
    EXPECT_TRUE(wasStepping);
    EXPECT_EQ(delegate->currentPath(), c);
    EXPECT_EQ(scriptsRun(), QStringList{syncScript(c)});
    EXPECT_EQ(fakes.log.lines.size(), 1);
    EXPECT_EQ(fakes.beep.count, 0);
}

}  // namespace
