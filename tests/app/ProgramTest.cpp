// SPDX-License-Identifier: MIT
#include "app/Launch.h"
#include "app/Program.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>

namespace {

// Agent-mode launches here find none of the agent's services able to start (accessibility
// off, no keyboard watch, no session bus): they end in the alert, which shows nothing here.
class AccessibilityOff final : public PKWAccessibilityPort {
public:
    bool accessibilityEnabled() override { return false; }
};

class NoKeyWatch final : public PKWKeyWatchPort {
public:
    std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider, std::function<void()>) override
    {
        // Both arguments are dropped: the decider is never asked about a key, and the callback is
        // never run.
        return nullptr;
    }
};

class NoPreviewerBus final : public PKWPreviewerRequestsPort {
public:
    // The false stands for a start that failed. The handler is dropped with it, so no previewer
    // request can reach a program built on this port.
    bool start(PKWPreviewRequestHandler) override { return false; }
    void stop() override {}
    void setPreviewVisible(bool) override {}
    bool previewsOnItsOwn(const PKWFrontApplication &) const override { return false; }
};

// The empty overrides return at once, so a launch that ends in the alert runs on to its end with
// nobody there to close a dialog.
class SilentAlert final : public PKWAlertPort {
public:
    void bringProgramToFront() override {}
    void showAlert(const QString &, const QString &, const QString &) override {}
};

// No other agent runs, and no bus of the user's is asked.
class NoOtherAgent final : public PKWAgentNamePort {
public:
    PKWAgentNameClaim claimAgentName() override { return PKWAgentNameClaim::noBus; }
};

// The ports hold plain pointers to the fixture's log and fakes, so these have to outlive each
// program built on them. Member order takes care of that for the fixture's own program: it is
// declared after them, hence built later and destroyed earlier.
class ProgramTest : public ::testing::Test {
protected:
    // portsWithRecordingLog() runs here in the initializer list, before the constructor body. It
    // may take the addresses of the log and the fakes because they are declared ahead of program;
    // moving program above them would hand it pointers to objects not yet built.
    ProgramTest() : program(portsWithRecordingLog())
    {
        text = dir.write("notes.txt", "hello");  // one line: the smallest window
        tall = dir.write("tall.txt", QByteArray("line\n").repeated(50));
        // The length is given because the first byte is a NUL: without it QByteArray would stop
        // there and the file would be empty.
        blob = dir.write("blob", QByteArray("\0\1\2", 3));
    }

    // Each call returns a fresh PKWPorts, but all of them point to the same log and fakes. A test
    // that builds further programs therefore gathers their log lines in the one log. Ports not set
    // here keep the defaults of PKWPorts.
    PKWPorts portsWithRecordingLog()
    {
        PKWPorts ports;
        ports.log = &log;
        ports.accessibility = &accessibilityOff;
        ports.keyWatch = &noKeyWatch;
        ports.previewerRequests = &noPreviewerBus;
        ports.alert = &silentAlert;
        ports.agentName = &noOtherAgent;
        return ports;
    }

    PKWRecordingLog log;
    AccessibilityOff accessibilityOff;
    NoKeyWatch noKeyWatch;
    NoPreviewerBus noPreviewerBus;
    SilentAlert silentAlert;
    NoOtherAgent noOtherAgent;
    PKWScratchDir dir;
    PKWProgram program;
    QString text, tall, blob;
};

TEST_F(ProgramTest, OpenRequestsBeforeAndAfterLaunch)
{
    // Before launch, the return value tells whether the path was taken up. Both refused paths
    // leave the launch path unset, not empty.
    EXPECT_FALSE(program.applicationOpenFile(QStringLiteral("-psn_0_1")));
    EXPECT_FALSE(program.applicationOpenFile(dir.path("missing")));
    EXPECT_EQ(program.launchFilePath(), std::nullopt);

    program.setLaunchFilePath(text);
    EXPECT_TRUE(program.applicationOpenFile(tall));
    EXPECT_EQ(program.launchFilePath(), tall);  // the last request wins
    // Until launch completes a request is only remembered, so there is no window yet.
    EXPECT_EQ(program.controller().window(), nullptr);

    program.applicationDidFinishLaunching();
    EXPECT_FALSE(program.agentMode());
    ASSERT_TRUE(PKWFinishPreviewWork(program.controller()));
    EXPECT_EQ(program.controller().currentPath(), tall);
    // After launch a request previews at once, and is accepted even when the preview fails.
    EXPECT_TRUE(program.applicationOpenFile(blob));
    ASSERT_TRUE(PKWFinishPreviewWork(program.controller()));
    // The count covers the whole test so far: launching with tall added nothing to this log, and
    // the refusal of blob is its single line.
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(program.applicationOpenFile(text));
    ASSERT_TRUE(PKWFinishPreviewWork(program.controller()));
    // A refused file does not block the requests that follow it.
    EXPECT_EQ(program.controller().currentPath(), text);
}

TEST_F(ProgramTest, ModeChoiceAtLaunchCompletion)
{
    struct Case {
        const char *name;
        // Unset and empty are separate inputs: nullopt means the setter is never called, QString()
        // that it is called with an empty path.
        std::optional<QString> launchPath;
        bool force;
        bool agent;
        int exitStatus;
    };
    const QString damagedImage = dir.write("damaged.png", "not a picture");
    // The choice rests on whether the path exists, not on whether it can be shown. A folder, blob
    // and the damaged image all exist, so they give viewer mode and then status 1; a missing or
    // empty path falls back to agent mode with status 0. Force overrides even a usable file.
    const Case cases[] = {
        {"usable file", text, false, false, 0},
        {"forced agent", text, true, true, 0},
        {"no launch file", std::nullopt, false, true, 0},
        {"missing launch file", dir.path("missing.txt"), false, true, 0},
        {"empty launch path", QString(), false, true, 0},
        {"a folder exists", dir.root(), false, false, 1},
        {"a file of no kind", blob, false, false, 1},
        {"a file that turns out unreadable", damagedImage, false, false, 1},
    };
    for (const Case &c : cases) {
        // Mode and exit status belong to one launch, so each row gets its own program; the
        // fixture's program stays unlaunched in this test.
        PKWProgram fresh(portsWithRecordingLog());
        // The force flag and the launch path have to be in place before
        // applicationDidFinishLaunching(), which picks the mode from them.
        fresh.setForceAgentMode(c.force);
        if (c.launchPath) {
            fresh.setLaunchFilePath(*c.launchPath);
        }
        fresh.applicationDidFinishLaunching();
        ASSERT_TRUE(PKWFinishPreviewWork(fresh.controller())) << c.name;
        EXPECT_TRUE(fresh.didFinishLaunching());
        EXPECT_EQ(fresh.agentMode(), c.agent) << c.name;
        EXPECT_EQ(fresh.applicationShouldTerminateAfterLastWindowClosed(), !c.agent) << c.name;
        // The std::string makes this a comparison of text; two const char pointers would compare
        // addresses. The forced agent row has the same usable file and still expects no window.
        EXPECT_EQ(fresh.controller().window() != nullptr, c.name == std::string("usable file"))
            << c.name;
        EXPECT_EQ(fresh.exitStatus(), c.exitStatus) << c.name;
    }
}

TEST_F(ProgramTest, AViewerShowingItsFileKeepsItWhenALaterOneCannotBeShown)
{
    program.setLaunchFilePath(text);
    program.applicationDidFinishLaunching();
    ASSERT_TRUE(PKWFinishPreviewWork(program.controller()));
    ASSERT_TRUE(program.controller().previewVisible());
    // The two files fail at different points: blob has no kind, while damaged.png has one by its
    // name and fails once it is read. Neither may replace what is shown.
    EXPECT_TRUE(program.applicationOpenFile(blob));
    EXPECT_TRUE(program.applicationOpenFile(dir.write("damaged.png", "not a picture")));
    ASSERT_TRUE(PKWFinishPreviewWork(program.controller()));
    EXPECT_TRUE(program.controller().previewVisible());
    EXPECT_EQ(program.controller().currentPath(), text);
    // The same two files give status 1 when they are the launch file. Here the viewer already has
    // a file on show, so the status stays 0.
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST_F(ProgramTest, DismissInViewerModeClosesTheWindow)
{
    program.controller().dismissPreview();  // nothing shown: nothing happens
    EXPECT_EQ(program.controller().window(), nullptr);

    program.setLaunchFilePath(text);
    program.applicationDidFinishLaunching();
    ASSERT_TRUE(PKWFinishPreviewWork(program.controller()));
    ASSERT_TRUE(program.controller().previewVisible());
    program.controller().dismissPreview();
    EXPECT_FALSE(program.controller().previewVisible());
    // Dismissing hides the window but keeps the object, so window() can still be dereferenced
    // here.
    EXPECT_FALSE(program.controller().window()->isVisible());
    EXPECT_EQ(program.controller().navFiles(), std::nullopt);
    EXPECT_EQ(program.controller().navDir(), std::nullopt);
    EXPECT_EQ(program.controller().currentPath(), text);  // kept for the next preview
}

TEST_F(ProgramTest, RelativeLaunchPathIsMadeAbsolute)
{
    const QString savedDirectory = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.root()));
    program.setLaunchFilePath(QStringLiteral("notes.txt"));
    // The working directory belongs to the whole process, so it is put back before any expectation
    // can fail. Restoring it before the path is read also shows that the path was resolved when it
    // was set: later, notes.txt would resolve against the wrong folder.
    QDir::setCurrent(savedDirectory);
    EXPECT_EQ(program.launchFilePath(), text);
    program.setLaunchFilePath(QString());
    // An empty path stays empty and is not turned into the working directory.
    EXPECT_EQ(program.launchFilePath(), QString());
}

TEST(ArgumentScan, Cases)
{
    struct Case {
        const char *name;
        QList<QByteArray> arguments;
        std::optional<QString> launchPath;
        bool force;
    };
    // Relative paths are made absolute against the working directory.
    const QString here = QDir::current().absolutePath();
    // The scan stops at the first path, which is why --agent counts before /f but not after it,
    // and /missing is kept without a look at the disk. An empty argument also stops it but leaves
    // an empty path, whereas invalid UTF-8 leaves the path unset.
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
        {"a lone hyphen skipped", {"-", "/f"}, QStringLiteral("/f"), false},
        {"double hyphen ends the options", {"--", "--agent", "/f"}, here + "/--agent", false},
        {"a file named with a hyphen after the double one", {"--", "-f"}, here + "/-f", false},
        {"unknown option with a value skipped",
         {"--geometry=3", "/f"},
         QStringLiteral("/f"),
         false},
        {"invalid utf-8 ends the scan", {"\xff\xfe", "/f", "--agent"}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        // The program is never launched; it only holds what the scan stored.
        PKWProgram program;
        PKWScanArguments(program, c.arguments);
        EXPECT_EQ(program.launchFilePath(), c.launchPath) << c.name;
        EXPECT_EQ(program.forceAgentMode(), c.force) << c.name;
    }
}

TEST(CommandLine, HelpVersionAndUsageErrors)
{
    using Request = PKWCommandLine::Request;
    struct Case {
        const char *name;
        QList<QByteArray> arguments;
        Request request;
        const char *error;
    };
    // Help wins wherever it stands among the options, and -xh is read as -x and -h. An equals sign
    // after a known option is an error even with nothing behind it, as in --version=, while
    // --agentx=1 passes because the option is unknown. Parsing ends at the first file or at the
    // double hyphen.
    const Case cases[] = {
        {"nothing", {}, Request::run, ""},
        {"--help", {"--help"}, Request::help, ""},
        {"-h", {"-h"}, Request::help, ""},
        {"--version", {"--version"}, Request::version, ""},
        {"-v", {"-v"}, Request::version, ""},
        {"help wins over version", {"-v", "--help"}, Request::help, ""},
        {"compacted short options", {"-xh"}, Request::help, ""},
        {"help among the desktop's options",
         {"--desktop-thing", "--help", "/f"},
         Request::help,
         ""},
        {"after the file it is not looked at", {"/f", "--help"}, Request::run, ""},
        {"after the double hyphen it is a file", {"--", "--version"}, Request::run, ""},
        {"a value for --agent",
         {"--agent=yes", "/f"},
         Request::usageError,
         "option '--agent' takes no value"},
        {"a value for --help",
         {"--help=all"},
         Request::usageError,
         "option '--help' takes no value"},
        {"an empty value",
         {"--version="},
         Request::usageError,
         "option '--version' takes no value"},
        {"a value for an option the program does not know", {"--agentx=1"}, Request::run, ""},
    };
    for (const Case &c : cases) {
        const PKWCommandLine commandLine = PKWParseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.request, c.request) << c.name;
        EXPECT_EQ(commandLine.error, QString::fromUtf8(c.error)) << c.name;
    }
}

TEST(CommandLine, HelpAndVersionTexts)
{
    const QString help = PKWHelpText();
    EXPECT_TRUE(help.startsWith(QLatin1String("Usage: peekwell [--agent] [FILE]\n")));
    for (const char *option : {"--agent", "-h, --help", "-v, --version"}) {
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    }
    EXPECT_TRUE(help.endsWith(QLatin1Char('\n')));
    const QString version = PKWVersionText(QStringLiteral("1.2"));
    EXPECT_EQ(version.section(QLatin1Char('\n'), 0, 0), QStringLiteral("peekwell (Peekwell) 1.2"));
    EXPECT_TRUE(version.endsWith(QLatin1Char('\n')));
}

TEST(LogLines, StartUpLineAndEscapes)
{
    EXPECT_EQ(PKWStartUpLine(QStringLiteral("1.2")), QString::fromUtf8("Peekwell 1.2 起動"));
    // A version that is not known is written as (null), so the line keeps its shape.
    EXPECT_EQ(PKWStartUpLine(std::nullopt), QString::fromUtf8("Peekwell (null) 起動"));
    EXPECT_EQ(
        PKWFormatLogLine("Peekwell: x: %@", QString::fromUtf8("/a\nb\tc\x01\xe2\x80\xa8.txt")),
        QStringLiteral("Peekwell: x: /a\\nb\\tc\\x01\\u2028.txt"));
    // What a terminal would act on is escaped; the characters around each range are not.
    struct Case {
        char16_t character;
        const char *written;
    };
    const Case cases[] = {
        {0x7e, "~"},         {0x7f, "\\x7f"},          {0x85, "\\x85"},
        {0x9b, "\\x9b"},     {0x9f, "\\x9f"},          {0xa0, "\xc2\xa0"},
        {0x2029, "\\u2029"}, {0x202a, "\\u202a"},      {0x202b, "\\u202b"},
        {0x202e, "\\u202e"}, {0x202f, "\xe2\x80\xaf"}, {0x2065, "\xe2\x81\xa5"},
        {0x2066, "\\u2066"}, {0x2069, "\\u2069"},      {0x206a, "\xe2\x81\xaa"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWEscapeForLogLine(QString(QChar(c.character))), QString::fromUtf8(c.written))
            << std::hex << int(c.character);
    }
}

}  // namespace
