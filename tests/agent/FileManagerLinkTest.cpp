// SPDX-License-Identifier: MIT
#include "finder/FinderScripting.h"

#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "finder/FinderFakes.h"
#include "support/TestSupport.h"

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

TEST(FinderScriptingTest, ScriptTextsStandAsTheyAre)
{
    EXPECT_EQ(QString::fromUtf8(kPKWSelectionScriptSource), kSelectionScript);
    EXPECT_EQ(kSelectionScript.count(u'\n'), 8);
    EXPECT_EQ(PKWSelectionSettingScriptForPath(QStringLiteral("/a/b.txt")),
              selectionSettingScript(QStringLiteral("/a/b.txt")));
}

TEST(FinderScriptingTest, EscapingDoublesBackslashesThenEscapesQuotes)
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

class FinderLinkTest : public ::testing::Test {
protected:
    FinderLinkTest() : delegate(fakes.ports) {}
    PKWFinderFakes fakes;
    PKWAppDelegate delegate;
};

TEST_F(FinderLinkTest, NoSelectionScriptAnswersNothingAndRunsNothing)
{
    fakes.scripting.answer = QStringLiteral("/a.txt");
    EXPECT_EQ(delegate.currentFinderSelectionPath(), std::nullopt);
    EXPECT_TRUE(fakes.scripting.made.isEmpty());
    EXPECT_TRUE(fakes.scripting.executed.isEmpty());
}

TEST_F(FinderLinkTest, SelectionIsTheScriptsTextExactlyOrNothing)
{
    PKWAppDelegateTestAccess::setSelectionScript(delegate,
                                                 fakes.scripting.initWithSource(kSelectionScript));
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
        fakes.scripting.answer = c.answer;
        EXPECT_EQ(delegate.currentFinderSelectionPath(), c.expected);
        EXPECT_EQ(fakes.scripting.executed.size(), ++runs);
    }
    EXPECT_EQ(fakes.scripting.made.size(), 1);  // the compiled script is reused
}

TEST_F(FinderLinkTest, EachSyncRunsItsOwnScriptOnce)
{
    const QString first = QStringLiteral("/d/q\"\\.txt");
    const QString second = QStringLiteral("/d/line\nfeed.txt");
    delegate.syncFinderSelectionToPath(first);
    delegate.syncFinderSelectionToPath(second);
    const QStringList expected{selectionSettingScript(QStringLiteral("/d/q\\\"\\\\.txt")),
                               selectionSettingScript(QStringLiteral("/d/line\nfeed.txt"))};
    EXPECT_EQ(fakes.scripting.made, expected);
    EXPECT_EQ(fakes.scripting.executed, expected);
    EXPECT_TRUE(fakes.scripting.compiled.isEmpty());  // run without a separate compile
}

TEST_F(FinderLinkTest, RefocusWalksForTheFinderAndFallsBackToLaunching)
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
        fakes.processes.processes = c.processes;
        fakes.processes.frontRequests.clear();
        fakes.workspace.launched.clear();
        delegate.refocusFinder();
        EXPECT_EQ(fakes.processes.frontRequests, c.frontRequests) << c.what;
        EXPECT_EQ(fakes.workspace.launched, c.launched ? QStringList{finder} : QStringList{})
            << c.what;
    }
}

TEST_F(FinderLinkTest, DismissalRefocusesInAgentModeOnly)
{
    PKWScratchDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"), "a");
    fakes.processes.processes = {{QStringLiteral("Finder")}};

    // Nothing shown: nothing to dismiss and nobody brought to the front.
    PKWAppDelegateTestAccess::setAgentMode(delegate, true);
    delegate.dismissPreview();
    EXPECT_TRUE(fakes.processes.frontRequests.empty());

    ASSERT_TRUE(delegate.showPreviewForPath(file, false));
    delegate.dismissPreview();
    EXPECT_FALSE(delegate.window()->isVisible());
    EXPECT_EQ(fakes.processes.frontRequests, std::vector<std::uint32_t>{1});

    PKWAppDelegateTestAccess::setAgentMode(delegate, false);
    ASSERT_TRUE(delegate.showPreviewForPath(file, false));
    delegate.dismissPreview();
    EXPECT_EQ(fakes.processes.frontRequests.size(), 1u);
    EXPECT_TRUE(fakes.workspace.launched.isEmpty());
}

}  // namespace
