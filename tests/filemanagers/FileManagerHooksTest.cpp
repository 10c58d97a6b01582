// SPDX-License-Identifier: MIT
// The file managers' own hooks for Space, end to end in a private desktop session: the hooks
// installed by packaging/peekwell-install-hooks into the session's home, the real agent, and
// Thunar with its custom action on Space. Thunar runs without its accessibility bridge, so the
// agent cannot read its selection and leaves Space to it, as on Wayland, where no program may
// take another's keys: what reaches the agent comes through the action's "peekwell --toggle".
#include "AgentDesk.h"
#include "SessionEnvironment.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <memory>

namespace {

constexpr int kStartMilliseconds = 20000;
constexpr int kShowMilliseconds = 15000;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");

PKWPrivateSession *gSession = nullptr;
QString gSessionError;
QString gFolder;
// Where the location bar is sent: a folder whose name has a blank.
QString gOtherPlace;
// A folder on the session's PATH whose "peekwell" is the program under test.
QString gBin;

class HooksSession final : public PKWSessionEnvironment {
public:
    HooksSession() : PKWSessionEnvironment(gSession, gSessionError, {"xdotool"}) {}

private:
    QString prepare(PKWPrivateSession &session) override
    {
        if (!PKWOpenboxWithoutKeyBindings(session)) {
            return QStringLiteral("openbox did not take the configuration");
        }
        gFolder = folderWithNotes(session, QStringLiteral("files"));
        gOtherPlace = session.home() + QStringLiteral("/other place");
        gBin = session.home() + QStringLiteral("/bin");
        if (!QDir().mkpath(gOtherPlace) || !QDir().mkpath(gBin) ||
            !QFile::link(qEnvironmentVariable("PEEKWELL_BINARY"),
                         gBin + QStringLiteral("/peekwell"))) {
            return QStringLiteral("could not make the session's folders");
        }
        // Into the session's home and configuration folders, as a user would run it.
        if (!session.run(QStringLiteral("/bin/sh"), {qEnvironmentVariable("PEEKWELL_INSTALL_HOOKS"),
                                                     QStringLiteral("thunar")})) {
            return QStringLiteral("peekwell-install-hooks failed");
        }
        return {};
    }
};

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new HooksSession);

class ThunarHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled({"xdotool"})) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core, openbox and xdotool are needed";
        }
        if (QStandardPaths::findExecutable(QStringLiteral("thunar")).isEmpty()) {
            GTEST_SKIP() << "thunar is not installed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_desk.valid());

        _agent = std::make_unique<PKWAgentProcess>(*gSession,
                                                   gSession->home() + QStringLiteral("/agent.log"));
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();

        // No accessibility bridge: the agent cannot reach the selection, as where it cannot
        // take the keys.
        _thunar = gSession->launch(
            QStringLiteral("thunar"), {gFolder},
            {QStringLiteral("NO_AT_BRIDGE=1"),
             QStringLiteral("PATH=") + gBin + u':' + qEnvironmentVariable("PATH")});
        ASSERT_NE(_thunar, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return thunarWindow() != XCB_NONE; },
                                                 kStartMilliseconds))
            << "Thunar opened no window";
        _desk.activate(thunarWindow());
        ASSERT_TRUE(waitForActive(thunarWindow()));
    }

    void TearDown() override
    {
        if (_thunar != 0 && gSession) {
            gSession->end(_thunar);
        }
        _agent.reset();
    }

    xcb_window_t thunarWindow() const
    {
        const std::vector<PKWDeskWindow> windows = _desk.windowsOf(_thunar);
        return windows.empty() ? XCB_NONE : windows.front().window;
    }
    QString thunarTitle() const
    {
        const std::vector<PKWDeskWindow> windows = _desk.windowsOf(_thunar);
        return windows.empty() ? QString() : windows.front().title;
    }
    std::vector<PKWDeskWindow> agentWindows() const { return _desk.windowsOf(_agent->pid()); }
    bool waitForActive(xcb_window_t window)
    {
        return PKWPrivateSession::waitUntil([&] { return _desk.activeWindow() == window; },
                                            kStartMilliseconds);
    }
    // The agent's one window, titled with the file's name (the toolkit may add the program's
    // display name after a dash).
    bool waitForPreviewTitled(const QString &name)
    {
        return PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = agentWindows();
                return windows.size() == 1 &&
                       (windows.front().title == name ||
                        windows.front().title.startsWith(name + QString::fromUtf8(" — ")));
            },
            kShowMilliseconds);
    }
    bool waitForNoPreview()
    {
        return PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); },
                                            kShowMilliseconds);
    }
    bool xdotool(const QStringList &arguments)
    {
        return gSession->run(QStringLiteral("xdotool"), arguments);
    }
    std::string log() const
    {
        std::string text = _agent ? _agent->log().toStdString() : std::string();
        for (const PKWDeskWindow &window : agentWindows()) {
            text += "agent window: " + window.title.toStdString() + "\n";
        }
        return text + "Thunar's title: " + thunarTitle().toStdString() + "\n";
    }

    PKWDesk _desk;
    std::unique_ptr<PKWAgentProcess> _agent;
    qint64 _thunar = 0;
};

TEST_F(ThunarHook, SpaceInTheFileViewTogglesThePreviewAndStaysInTheLocationBar)
{
    // The first item selected in the file view. Space is Thunar's own: the agent holds no grab.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    // Past the agent's first looks at the front window.
    (void)PKWPrivateSession::waitUntil([] { return false; }, 1500);
    EXPECT_FALSE(_desk.spaceIsGrabbed()) << "the agent takes Space from Thunar";

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << log();

    // With Thunar in front again, its next Space dismisses the preview through the same action.
    _desk.activate(thunarWindow());
    ASSERT_TRUE(waitForActive(thunarWindow())) << log();
    ASSERT_EQ(agentWindows().size(), 1u) << "the preview went when Thunar came to the front";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    EXPECT_TRUE(waitForNoPreview()) << log();

    // Typed into the location bar, Space is text: the blank reaches the path, and nothing is
    // previewed.
    ASSERT_TRUE(waitForActive(thunarWindow())) << log();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+l")}));
    ASSERT_TRUE(xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), gOtherPlace}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return thunarTitle().startsWith(QStringLiteral("other place")); }, kShowMilliseconds))
        << log();
    EXPECT_TRUE(agentWindows().empty()) << log();
}

}  // namespace
