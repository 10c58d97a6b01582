// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"
#include "app/Launch.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>

namespace {

// Agent-mode launches here stop at the accessibility check: no keyboard watch, no modal alert.
class AccessibilityOff final : public PKWAccessibilityPort {
public:
    bool AXAPIEnabled() override { return false; }
};

class SilentAlert final : public PKWAlertPort {
public:
    void activateIgnoringOtherApps() override {}
    void runAlertPanel(const QString &, const QString &, const QString &) override {}
};

class AppDelegateTest : public ::testing::Test {
protected:
    // Runs after the delegate is built, so the ports it was given already point at live members.
    // The flag is a process-wide global; it is cleared here and again in the destructor, so a test
    // that stops at a fatal assertion cannot leave it set for the next one.
    AppDelegateTest() : delegate(portsWithRecordingLog())
    {
        gPKWForceAgentMode = false;
        text = dir.write("notes.txt", "hello");  // one line: the smallest window
        tall = dir.write("tall.txt", QByteArray("line\n").repeated(50));
        // The length is spelled out because the data begins with a NUL byte; taken from the
        // literal it would be 0 and the file would be empty.
        blob = dir.write("blob", QByteArray("\0\1\2", 3));
    }
    ~AppDelegateTest() override { gPKWForceAgentMode = false; }

    // Hands out plain pointers to fixture members, so a delegate built from the result must not
    // outlive the fixture. Ports not set here keep their defaults.
    PKWPorts portsWithRecordingLog()
    {
        PKWPorts ports;
        ports.log = &log;
        ports.accessibility = &accessibilityOff;
        ports.alert = &silentAlert;
        return ports;
    }

    // Everything a failed presenter call must leave as it was.
    struct Snapshot {
        QString title;
        QRect geometry;
        // Compared by address: a content view that was rebuilt counts as a change even if it shows
        // the same text.
        QWidget *content;
        std::optional<QString> currentPath;
        bool previewVisible;
        bool operator==(const Snapshot &) const = default;
    };
    // Needs a window, which is null until something has been shown, so take a snapshot only after
    // a successful show.
    Snapshot snapshot() const
    {
        const PKWPreviewWindow *w = delegate.window();
        return {w->windowTitle(), w->geometry(), w->contentView(), delegate.currentPath(),
                delegate.previewVisible()};
    }

    // The order of these members matters: the three ports come before the delegate, so they are
    // constructed ahead of it and destroyed after it.
    PKWRecordingLog log;
    AccessibilityOff accessibilityOff;
    SilentAlert silentAlert;
    PKWScratchDir dir;
    PKWAppDelegate delegate;
    QString text, tall, blob;
};

TEST_F(AppDelegateTest, PresenterShowsAndRecords)
{
    EXPECT_TRUE(delegate.canPreviewPath(text));
    EXPECT_FALSE(delegate.canPreviewPath(blob));
    ASSERT_TRUE(delegate.showPreviewForPath(text, false));
    EXPECT_TRUE(delegate.previewVisible());
    EXPECT_EQ(delegate.currentPath(), text);
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_EQ(delegate.window()->windowTitle(), QStringLiteral("notes.txt"));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AppDelegateTest, FailedPresenterCallChangesNothing)
{
    ASSERT_TRUE(delegate.showPreviewForPath(text, false));
    const Snapshot before = snapshot();
    struct Case {
        QString path;
        QString logLine;
    };
    // The missing file is named .txt and is reported as one that could not be opened, not as an
    // unsupported format; the folder and the blob get the format message.
    const Case cases[] = {
        {blob, QString::fromUtf8("Peekwell: 対応していない形式です: ") + blob},
        {dir.path("missing.txt"),
         QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ") +
             dir.path("missing.txt")},
        {dir.root(), QString::fromUtf8("Peekwell: 対応していない形式です: ") + dir.root()},
    };
    for (const Case &c : cases) {
        // Each case compares the whole log, so it must hold just the two lines of its own calls,
        // one for either placement.
        log.lines.clear();
        EXPECT_FALSE(delegate.showPreviewForPath(c.path, true));
        EXPECT_FALSE(delegate.showPreviewForPath(c.path, false));
        EXPECT_EQ(log.lines, QStringList({c.logLine, c.logLine}));
        EXPECT_TRUE(snapshot() == before) << c.path.toStdString();
    }
}

TEST_F(AppDelegateTest, ReusedWindowKeepsTopLeftWhenKeepingPlacement)
{
    ASSERT_TRUE(delegate.showPreviewForPath(text, false));
    PKWPreviewWindow *window = delegate.window();
    // Moves the window away from where the first show put it, so that a kept corner can be told
    // from a centred one.
    window->move(40, 30);
    const QPoint topLeft = window->frameGeometry().topLeft();
    const QSize firstSize = window->size();

    ASSERT_TRUE(delegate.showPreviewForPath(tall, /*keepingPlacement=*/true));
    EXPECT_EQ(delegate.window(), window);
    EXPECT_EQ(window->frameGeometry().topLeft(), topLeft);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("tall.txt"));
    EXPECT_EQ(window->size().width(), firstSize.width());
    EXPECT_GT(window->size().height(), firstSize.height());

    // Without keeping the placement the window is centred again.
    ASSERT_TRUE(delegate.showPreviewForPath(text, false));
    // Checks only that the corner moved; the centred position depends on the screen.
    EXPECT_NE(window->frameGeometry().topLeft(), topLeft);
}

TEST_F(AppDelegateTest, WindowCannotShrinkBelowItsMinimum)
{
    ASSERT_TRUE(delegate.showPreviewForPath(tall, false));
    delegate.window()->resize(50, 40);
    // Both sides were below the minimum, so both are raised: 50 to 200 and 40 to 150.
    EXPECT_EQ(delegate.window()->size(), QSize(200, 150));
    // The text window's smallest content (300 x 120) is still given as asked.
    ASSERT_TRUE(delegate.showPreviewForPath(text, false));
    // The height of 120 is below the 150 that limited the resize above, so that limit must not
    // hold back the size a show asks for.
    EXPECT_EQ(delegate.window()->size(), QSize(300, 120));
}

TEST_F(AppDelegateTest, OpenRequestsBeforeAndAfterLaunch)
{
    EXPECT_FALSE(delegate.applicationOpenFile(QStringLiteral("-psn_0_1")));
    EXPECT_FALSE(delegate.applicationOpenFile(dir.path("missing")));
    EXPECT_EQ(delegate.launchFilePath(), std::nullopt);

    delegate.setLaunchFilePath(text);
    EXPECT_TRUE(delegate.applicationOpenFile(tall));
    EXPECT_EQ(delegate.launchFilePath(), tall);  // the last request wins
    // Until launch completes a request is only remembered; applicationDidFinishLaunching opens the
    // window for it.
    EXPECT_EQ(delegate.window(), nullptr);

    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.agentMode());
    EXPECT_EQ(delegate.currentPath(), tall);
    // After launch a request previews at once, and is accepted even when the preview fails.
    EXPECT_TRUE(delegate.applicationOpenFile(blob));
    // The log is not cleared in this test, so one line in all means that showing tall logged
    // nothing and the blob was refused once.
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(delegate.applicationOpenFile(text));
    EXPECT_EQ(delegate.currentPath(), text);
}

TEST_F(AppDelegateTest, ModeChoiceAtLaunchCompletion)
{
    struct Case {
        const char *name;
        std::optional<QString> launchPath;
        bool force;
        bool agent;
    };
    // Being forced beats a usable file. Otherwise an existing path gives the viewer and anything
    // else the agent; the folder counts as existing although it cannot be previewed.
    const Case cases[] = {
        {"usable file", text, false, false},
        {"forced agent", text, true, true},
        {"no launch file", std::nullopt, false, true},
        {"missing launch file", dir.path("missing.txt"), false, true},
        {"empty launch path", QString(), false, true},
        {"a folder exists", dir.root(), false, false},
    };
    for (const Case &c : cases) {
        PKWAppDelegate fresh(portsWithRecordingLog());
        gPKWForceAgentMode = c.force;
        // An unset path and an empty one are separate cases, so the setter is not called for the
        // former.
        if (c.launchPath) {
            fresh.setLaunchFilePath(*c.launchPath);
        }
        fresh.applicationDidFinishLaunching();
        EXPECT_TRUE(fresh.didFinishLaunching());
        EXPECT_EQ(fresh.agentMode(), c.agent) << c.name;
        EXPECT_EQ(fresh.applicationShouldTerminateAfterLastWindowClosed(), !c.agent) << c.name;
        // The folder row is a viewer without a window, since its preview fails. The std::string
        // makes this compare the text of the names rather than two pointers.
        EXPECT_EQ(fresh.window() != nullptr, c.name == std::string("usable file")) << c.name;
    }
}

TEST_F(AppDelegateTest, DismissInViewerModeClosesTheWindow)
{
    delegate.dismissPreview();  // nothing shown: nothing happens
    EXPECT_EQ(delegate.window(), nullptr);

    delegate.setLaunchFilePath(text);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.previewVisible());
    delegate.dismissPreview();
    EXPECT_FALSE(delegate.previewVisible());
    // The window is hidden, not destroyed: window() still returns it after the dismissal.
    EXPECT_FALSE(delegate.window()->isVisible());
    EXPECT_EQ(delegate.navFiles(), std::nullopt);
    EXPECT_EQ(delegate.navDir(), std::nullopt);
    EXPECT_EQ(delegate.currentPath(), text);  // kept for the next preview
}

TEST_F(AppDelegateTest, RelativeLaunchPathIsMadeAbsolute)
{
    const QString savedDirectory = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.root()));
    delegate.setLaunchFilePath(QStringLiteral("notes.txt"));
    // The directory is changed back before the path is read, so the check passes only if the path
    // was made absolute when it was set.
    QDir::setCurrent(savedDirectory);
    EXPECT_EQ(delegate.launchFilePath(), text);
    delegate.setLaunchFilePath(QString());
    // An empty path stays empty instead of turning into the current directory, and it still counts
    // as set.
    EXPECT_EQ(delegate.launchFilePath(), QString());
}

TEST(ArgumentScan, Cases)
{
    struct Case {
        const char *name;
        QList<QByteArray> arguments;
        std::optional<QString> launchPath;
        bool force;
    };
    // The scan goes left to right and stops at the first path, so --agent counts only ahead of it.
    // An empty argument is itself taken as the path, while invalid UTF-8 ends the scan with no
    // path at all.
    const Case cases[] = {
        {"nothing", {}, std::nullopt, false},
        {"agent then file", {"--agent", "/f"}, QStringLiteral("/f"), true},
        {"file then agent", {"/f", "--agent"}, QStringLiteral("/f"), false},
        {"first path wins", {"/missing", "/f"}, QStringLiteral("/missing"), false},
        {"hyphen arguments skipped",
         {"-x", "--agentx", "--Agent", "/f"},
         QStringLiteral("/f"),
         false},
        {"empty argument ends the scan", {"", "/f"}, QString(), false},
        {"invalid utf-8 ends the scan", {"\xff\xfe", "/f", "--agent"}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        gPKWForceAgentMode = false;
        PKWAppDelegate delegate;
        PKWScanArguments(delegate, c.arguments);
        EXPECT_EQ(delegate.launchFilePath(), c.launchPath) << c.name;
        EXPECT_EQ(gPKWForceAgentMode, c.force) << c.name;
    }
    // There is no fixture here to clear the flag after the last case.
    gPKWForceAgentMode = false;
}

TEST(LogLines, StartUpLineAndEscapes)
{
    EXPECT_EQ(PKWStartUpLine(QStringLiteral("1.2")), QString::fromUtf8("Peekwell 1.2 起動"));
    EXPECT_EQ(PKWStartUpLine(std::nullopt), QString::fromUtf8("Peekwell (null) 起動"));
    EXPECT_EQ(
        PKWFormatLogLine("Peekwell: x: %@", QString::fromUtf8("/a\nb\tc\x01\xe2\x80\xa8.txt")),
        QStringLiteral("Peekwell: x: /a\\nb\\tc\\x01\\u2028.txt"));
}

}  // namespace
