// SPDX-License-Identifier: MIT
// The file-manager link: the script texts and the path escaping, and the agent reading and
// setting the file manager's selection and giving it the front again, against fake ports; and
// the preview controller's steps and dismissals driving those.
#include "platform/FileManagerScripts.h"

#include "AgentFakes.h"
#include "agent/Agent.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const QString kSelectionScript = QStringLiteral(
    "tell application \"Finder\"\n"
    "  try\n"
    "    set sel to selection as list\n"
    "    if (count of sel) is 0 then return \"\"\n"
    "    return POSIX path of ((item 1 of sel) as alias)\n"
    "  on error\n"
    "    return \"\"\n"
    "  end try\n"
    "end tell");

QString selectionSettingScript(const QString &escapedPath)
{
    return QStringLiteral(
               "tell application \"Finder\"\n"
               "  try\n"
               "    set selection to {(POSIX file \"") +
           escapedPath +
           QStringLiteral(
               "\") as alias}\n"
               "  end try\n"
               "end tell");
}

TEST(FileManagerScriptsTest, ScriptTextsStandAsTheyAre)
{
    EXPECT_EQ(QString::fromUtf8(kPKWSelectionScriptSource), kSelectionScript);
    EXPECT_EQ(kSelectionScript.count(u'\n'), 8);
    EXPECT_EQ(PKWSelectionSettingScriptForPath(QStringLiteral("/a/b.txt")),
              selectionSettingScript(QStringLiteral("/a/b.txt")));
}

TEST(FileManagerScriptsTest, EscapingDoublesBackslashesThenEscapesQuotes)
{
    struct Case {
        QString path;
        QString escaped;
    };
    const Case cases[] = {
        {QStringLiteral("/Users/me/plain name.txt"), QStringLiteral("/Users/me/plain name.txt")},
        // A quote then a backslash: the quote's new backslash is not doubled again.
        {QStringLiteral("/q\"\\.txt"), QStringLiteral("/q\\\"\\\\.txt")},
        {QStringLiteral("\\\""), QStringLiteral("\\\\\\\"")},
        {QStringLiteral("\"\""), QStringLiteral("\\\"\\\"")},
        // Line feeds, tabs and other letters go in as they are.
        {QStringLiteral("/line\nfeed\t.txt"), QStringLiteral("/line\nfeed\t.txt")},
        {QString::fromUtf8("/書類/メモ.txt"), QString::fromUtf8("/書類/メモ.txt")},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWEscapeForScriptString(c.path), c.escaped) << c.path.toStdString();
    }
    // A "%@" inside the path is data, not a second placeholder.
    EXPECT_EQ(PKWSelectionSettingScriptForPath(QStringLiteral("/a%@b")),
              selectionSettingScript(QStringLiteral("/a%@b")));
}

class FileManagerLinkTest : public ::testing::Test, protected PKWAgentRig {};

TEST_F(FileManagerLinkTest, NoSelectionScriptAnswersNothingAndRunsNothing)
{
    scripting.answer = QStringLiteral("/a.txt");
    EXPECT_EQ(agent->currentSelectionPath(), std::nullopt);
    EXPECT_TRUE(scripting.made.isEmpty());
    EXPECT_TRUE(scripting.executed.isEmpty());
}

TEST_F(FileManagerLinkTest, SelectionIsTheScriptsTextExactlyOrNothing)
{
    agent->setSelectionScript(scripting.initWithSource(kSelectionScript));
    struct Case {
        std::optional<QString> answer;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},  // the run failed
        {QString(), std::nullopt},     // nothing usable selected
        {QStringLiteral("/a/b c.txt"), QStringLiteral("/a/b c.txt")},
        // No trimming, no check that it exists, no standardising.
        {QStringLiteral(" /x//y/../z.txt\n"), QStringLiteral(" /x//y/../z.txt\n")},
    };
    int runs = 0;
    for (const Case &c : cases) {
        scripting.answer = c.answer;
        EXPECT_EQ(agent->currentSelectionPath(), c.expected);
        EXPECT_EQ(scripting.executed.size(), ++runs);
    }
    EXPECT_EQ(scripting.made.size(), 1);  // the compiled script is reused
}

TEST_F(FileManagerLinkTest, EachSyncRunsItsOwnScriptOnce)
{
    const QString first = QStringLiteral("/d/q\"\\.txt");
    const QString second = QStringLiteral("/d/line\nfeed.txt");
    agent->syncSelectionToPath(first);
    agent->syncSelectionToPath(second);
    const QStringList expected{selectionSettingScript(QStringLiteral("/d/q\\\"\\\\.txt")),
                               selectionSettingScript(QStringLiteral("/d/line\nfeed.txt"))};
    EXPECT_EQ(scripting.made, expected);
    EXPECT_EQ(scripting.executed, expected);
    EXPECT_TRUE(scripting.compiled.isEmpty());  // run without a separate compile
}

TEST_F(FileManagerLinkTest, RefocusWalksForTheFinderAndFallsBackToLaunching)
{
    using P = PKWFakeProcessList::Process;
    const QString finder = QStringLiteral("Finder");
    struct Case {
        const char *what;
        std::vector<P> processes;
        std::vector<std::uint32_t> frontRequests;
        bool launched;
    };
    const Case cases[] = {
        {"no process at all", {}, {}, true},
        {"no Finder running", {{QStringLiteral("Dock")}, {QStringLiteral("Mail")}}, {}, true},
        {"names that differ in case only",
         {{QStringLiteral("finder")}, {QStringLiteral("FINDER")}, {QStringLiteral("Finder ")}},
         {},
         true},
        {"the Finder comes to the front", {{QStringLiteral("Dock")}, {finder}}, {2}, false},
        {"a name that cannot be fetched is skipped",
         {{finder, procNotFound}, {std::nullopt}, {finder}},
         {3},
         false},
        {"the first Finder refuses: launch at once",
         {{finder, noErr, procNotFound}, {finder}},
         {1},
         true},
    };
    for (const Case &c : cases) {
        processes.processes = c.processes;
        processes.frontRequests.clear();
        workspace.launched.clear();
        agent->refocusFileManager();
        EXPECT_EQ(processes.frontRequests, c.frontRequests) << c.what;
        EXPECT_EQ(workspace.launched, c.launched ? QStringList{finder} : QStringList{}) << c.what;
    }
}

TEST_F(FileManagerLinkTest, DismissalRefocusesInAgentModeOnly)
{
    PKWScratchDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"), "a");
    processes.processes = {{QStringLiteral("Finder")}};

    // Nothing shown: nothing to dismiss and nobody brought to the front.
    ASSERT_TRUE(controller.agentMode());
    controller.dismissPreview();
    EXPECT_TRUE(processes.frontRequests.empty());

    ASSERT_TRUE(controller.showPreviewForPath(file, false));
    controller.dismissPreview();
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(processes.frontRequests, std::vector<std::uint32_t>{1});

    controller.setAgentMode(false);
    ASSERT_TRUE(controller.showPreviewForPath(file, false));
    controller.dismissPreview();
    EXPECT_EQ(processes.frontRequests.size(), 1u);
    EXPECT_TRUE(workspace.launched.isEmpty());
}

TEST_F(FileManagerLinkTest, TheControllersStepsMoveTheSelectionAndItsDismissalTheFront)
{
    PKWScratchDir dir;
    const QString a = dir.write(QStringLiteral("a.txt"), "a");
    // A folder named like a text file is listed but cannot be shown: a step passes over it.
    ASSERT_TRUE(QDir(dir.root()).mkdir(QStringLiteral("b.txt")));
    const QString c = dir.write(QStringLiteral("c.txt"), "c");
    const QString d = dir.write(QStringLiteral("d.txt"), "d");
    processes.processes = {{QStringLiteral("Dock")}, {QStringLiteral("Finder")}};
    const auto settingScripts = [](const QStringList &paths) {
        QStringList scripts;
        for (const QString &path : paths) {
            scripts.append(PKWSelectionSettingScriptForPath(path));
        }
        return scripts;
    };

    // Showing a file is not a step: the selection is the user's already.
    ASSERT_TRUE(controller.showPreviewForPath(a, false));
    EXPECT_TRUE(scripting.executed.isEmpty());

    // Each step that shows a file selects that file, and only that one.
    controller.stepPreviewBy(+1);
    ASSERT_EQ(controller.currentPath(), c);
    EXPECT_EQ(scripting.executed, settingScripts({c}));
    controller.stepPreviewBy(+1);
    ASSERT_EQ(controller.currentPath(), d);
    controller.stepPreviewBy(+1);  // the last file: a beep and no selection
    EXPECT_EQ(beep.count, 1);
    controller.stepPreviewBy(-1);
    ASSERT_EQ(controller.currentPath(), c);
    EXPECT_EQ(scripting.executed, settingScripts({c, d, c}));
    // Steps leave the front alone.
    EXPECT_TRUE(processes.frontRequests.empty());

    // The dismissal gives the front back to the file manager, once.
    controller.dismissPreview();
    EXPECT_EQ(processes.frontRequests, std::vector<std::uint32_t>{2});
    controller.dismissPreview();
    EXPECT_EQ(processes.frontRequests, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(workspace.launched.isEmpty());
    EXPECT_EQ(scripting.executed.size(), 3);

    // Without the agent the controller's signals reach nobody.
    agent.reset();
    ASSERT_TRUE(controller.showPreviewForPath(a, false));
    controller.stepPreviewBy(+1);
    ASSERT_EQ(controller.currentPath(), c);
    controller.dismissPreview();
    EXPECT_EQ(scripting.executed.size(), 3);
    EXPECT_EQ(processes.frontRequests.size(), 1u);
}

}  // namespace
