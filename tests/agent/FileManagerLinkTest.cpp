// SPDX-License-Identifier: MIT
// The file-manager link: the agent reading and setting the file manager's selection and giving
// it the front again, against fake ports; the preview controller's steps and dismissals driving
// those; and the desktop file manager's walk for a running file manager to raise, against a
// fake process list.
#include "AgentFakes.h"
#include "agent/Agent.h"
#include "platform/linux/DesktopFileManager.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class FileManagerLinkTest : public ::testing::Test, protected PKWAgentRig {};

TEST_F(FileManagerLinkTest, BeforeStartTheSelectionIsNotAskedFor)
{
    fileManager.selection = QStringLiteral("/a.txt");
    EXPECT_EQ(agent->currentSelectionPath(), std::nullopt);
    EXPECT_EQ(fileManager.reads, 0);
}

TEST_F(FileManagerLinkTest, SelectionIsTheFileManagersTextExactlyOrNothing)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    struct Case {
        std::optional<QString> answer;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},  // no answer
        {QString(), std::nullopt},     // nothing usable selected
        {QStringLiteral("/a/b c.txt"), QStringLiteral("/a/b c.txt")},
        // No trimming, no check that it exists, no standardising.
        {QStringLiteral(" /x//y/../z.txt\n"), QStringLiteral(" /x//y/../z.txt\n")},
    };
    int reads = fileManager.reads;
    for (const Case &c : cases) {
        fileManager.selection = c.answer;
        EXPECT_EQ(agent->currentSelectionPath(), c.expected);
        EXPECT_EQ(fileManager.reads, ++reads);
    }
}

TEST_F(FileManagerLinkTest, EachSyncSelectsItsPathExactlyOnce)
{
    // Paths that a quoting or a format would change reach select() as they are.
    const QStringList paths = {
        QStringLiteral("/home/u/plain.txt"),
        QStringLiteral("/home/u/with blank.txt"),
        QStringLiteral("/home/u/quote\"d.txt"),
        QStringLiteral("/home/u/back\\slash.txt"),
        QStringLiteral("/d/q\"\\.txt"),
        QStringLiteral("/home/u/\\\"\\\\\"\""),
        QStringLiteral("/d/line\nfeed.txt"),
        QStringLiteral("/d/tab\t.txt"),
        QString::fromUtf8("/home/u/日本語の名前.txt"),
        QStringLiteral("/home/u/%@ and %1.txt"),
        QStringLiteral("/a%@b"),
        QStringLiteral("/"),
        QString(),
    };
    for (const QString &path : paths) {
        agent->syncSelectionToPath(path);
    }
    EXPECT_EQ(fileManager.selected, paths);
    EXPECT_EQ(fileManager.reads, 0);
}

// A dismissal gives the front back to a running file manager; with none running (or none
// that comes, as on Wayland) nothing is started in its place: the window system gives the
// focus back when the preview hides.
TEST_F(FileManagerLinkTest, ADismissalRaisesARunningFileManagerAndNeverStartsOne)
{
    PKWScratchDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"), "a");
    const struct {
        const char *name;
        bool raiseSucceeds;
    } cases[] = {
        {"a file manager runs", true},
        {"no file manager runs, or none may be raised", false},
    };
    for (const auto &c : cases) {
        fileManager.raiseSucceeds = c.raiseSucceeds;
        fileManager.raises = 0;
        ASSERT_TRUE(PKWShowAndWait(controller, file, false)) << c.name;
        controller.dismissPreview();
        EXPECT_FALSE(controller.previewVisible()) << c.name;
        EXPECT_EQ(fileManager.raises, 1) << c.name;
        // Nothing else is asked of the file manager, and no program is started.
        EXPECT_EQ(fileManager.reads, 0) << c.name;
        EXPECT_TRUE(fileManager.selected.isEmpty()) << c.name;
        EXPECT_TRUE(starts.started.isEmpty()) << c.name;
        // Asked again, it only raises again.
        agent->refocusFileManager();
        EXPECT_EQ(fileManager.raises, 2) << c.name;
        EXPECT_TRUE(starts.started.isEmpty()) << c.name;
    }
}

TEST_F(FileManagerLinkTest, DismissalRefocusesInAgentModeOnly)
{
    PKWScratchDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"), "a");

    // Nothing shown: nothing to dismiss and nobody brought to the front.
    ASSERT_TRUE(controller.agentMode());
    controller.dismissPreview();
    EXPECT_EQ(fileManager.raises, 0);

    ASSERT_TRUE(PKWShowAndWait(controller, file, false));
    controller.dismissPreview();
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(fileManager.raises, 1);

    controller.setAgentMode(false);
    ASSERT_TRUE(PKWShowAndWait(controller, file, false));
    controller.dismissPreview();
    EXPECT_EQ(fileManager.raises, 1);
    EXPECT_TRUE(starts.started.isEmpty());
}

TEST_F(FileManagerLinkTest, TheControllersStepsMoveTheSelectionAndItsDismissalTheFront)
{
    PKWScratchDir dir;
    const QString a = dir.write(QStringLiteral("a.txt"), "a");
    // A folder named like a text file is listed but cannot be shown: a step passes over it.
    ASSERT_TRUE(QDir(dir.root()).mkdir(QStringLiteral("b.txt")));
    const QString c = dir.write(QStringLiteral("c.txt"), "c");
    const QString d = dir.write(QStringLiteral("d.txt"), "d");

    // Showing a file is not a step: the selection is the user's already.
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    EXPECT_TRUE(fileManager.selected.isEmpty());

    // Each step that shows a file selects that file, and only that one.
    PKWStepAndWait(controller, +1);
    ASSERT_EQ(controller.currentPath(), c);
    EXPECT_EQ(fileManager.selected, QStringList{c});
    PKWStepAndWait(controller, +1);
    ASSERT_EQ(controller.currentPath(), d);
    PKWStepAndWait(controller, +1);  // the last file: a beep and no selection
    EXPECT_EQ(beep.count, 1);
    PKWStepAndWait(controller, -1);
    ASSERT_EQ(controller.currentPath(), c);
    EXPECT_EQ(fileManager.selected, (QStringList{c, d, c}));
    // Steps leave the front alone.
    EXPECT_EQ(fileManager.raises, 0);

    // The dismissal gives the front back to the file manager, once.
    controller.dismissPreview();
    EXPECT_EQ(fileManager.raises, 1);
    controller.dismissPreview();
    EXPECT_EQ(fileManager.raises, 1);
    EXPECT_TRUE(starts.started.isEmpty());
    EXPECT_EQ(fileManager.selected.size(), 3);

    // Without the agent the controller's signals reach nobody.
    agent.reset();
    ASSERT_TRUE(PKWShowAndWait(controller, a, false));
    PKWStepAndWait(controller, +1);
    ASSERT_EQ(controller.currentPath(), c);
    controller.dismissPreview();
    EXPECT_EQ(fileManager.selected.size(), 3);
    EXPECT_EQ(fileManager.raises, 1);
}

// A process list of set names and answers; process k (from 0) has the id k + 1.
class FakeProcessList final : public PKWProcessList {
public:
    struct Process {
        std::optional<QString> name;
        bool comesToFront = true;
    };
    explicit FakeProcessList(std::vector<Process> list) : _list(std::move(list)) {}

    std::vector<std::uint32_t> processes() override
    {
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < _list.size(); ++i) {
            ids.push_back(static_cast<std::uint32_t>(i + 1));
        }
        return ids;
    }
    std::optional<QString> nameOf(std::uint32_t pid) override { return _list.at(pid - 1).name; }
    bool bringToFront(std::uint32_t pid) override
    {
        frontRequests->push_back(pid);
        return _list.at(pid - 1).comesToFront;
    }

    std::vector<std::uint32_t> *frontRequests = nullptr;

private:
    std::vector<Process> _list;
};

TEST(DesktopFileManagerTest, RaiseWalksForTheFirstFileManagerAndStopsAtOneThatRefuses)
{
    using P = FakeProcessList::Process;
    const QString finder = QStringLiteral("Finder");
    struct Case {
        const char *what;
        std::vector<P> processes;
        std::vector<std::uint32_t> frontRequests;
        bool raised;
    };
    const Case cases[] = {
        {"no process at all", {}, {}, false},
        {"no file manager running",
         {{QStringLiteral("Dock")}, {QStringLiteral("Mail")}},
         {},
         false},
        // The stand-in's name counts in its own letter case only.
        {"names that differ in case only",
         {{QStringLiteral("finder")}, {QStringLiteral("FINDER")}, {QStringLiteral("Finder ")}},
         {},
         false},
        {"the stand-in comes to the front", {{QStringLiteral("Dock")}, {finder}}, {2}, true},
        {"a known file manager in any letter case",
         {{QStringLiteral("xterm")}, {QStringLiteral("THUNAR")}},
         {2},
         true},
        {"a name that cannot be fetched is skipped",
         {{std::nullopt}, {std::nullopt}, {finder}},
         {3},
         true},
        {"the first file manager refuses: no other is tried",
         {{finder, /*comesToFront=*/false}, {QStringLiteral("thunar")}},
         {1},
         false},
    };
    for (const Case &c : cases) {
        std::vector<std::uint32_t> frontRequests;
        auto processes = std::make_unique<FakeProcessList>(c.processes);
        processes->frontRequests = &frontRequests;
        PKWDesktopFileManager fileManager(std::move(processes));
        EXPECT_EQ(fileManager.raise(), c.raised) << c.what;
        EXPECT_EQ(frontRequests, c.frontRequests) << c.what;
    }
}

TEST(DesktopFileManagerTest, TheFrontIsAFileManagerByItsOwnAnswer)
{
    PKWDesktopFileManager fileManager(nullptr);
    EXPECT_TRUE(fileManager.isFileManager({QStringLiteral("Editor"), QString(), true, 0}));
    EXPECT_FALSE(fileManager.isFileManager({QStringLiteral("Thunar"), QString(), false, 0}));
    // Without a process list nothing can be raised.
    EXPECT_FALSE(fileManager.raise());
}

}  // namespace
