// SPDX-License-Identifier: MIT
// The agent across a restart of the accessibility bus, in a private desktop session of its own
// (the restart would change the session under the other agent tests): the real program started
// with --agent and the stand-in Finder. While the Finder's selection cannot be read the Finder
// gets its Space; once a Finder is on the new bus, Space previews again.
#include "AgentDesk.h"
#include "SessionEnvironment.h"

#include "platform/linux/AtspiFileManager.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

constexpr int kStartMilliseconds = 20000;
constexpr int kShowMilliseconds = 15000;
// How long the Finder that joined the old bus is given to join the new one of its own accord.
constexpr int kRejoinMilliseconds = 10000;
// The agent's poll runs every 2 s: it finds the bus gone within that, plus the time to notice.
constexpr int kNoticeMilliseconds = 6000;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");
const QString kSelectionUnreadableLine =
    QString::fromUtf8("Peekwell: 選択項目を読み取れませんでした");

PKWPrivateSession *gSession = nullptr;
QString gSessionError;
QString gFolder;

class SessionEnvironment final : public PKWSessionEnvironment {
public:
    SessionEnvironment() : PKWSessionEnvironment(gSession, gSessionError) {}

private:
    QString prepare(PKWPrivateSession &session) override
    {
        if (!PKWOpenboxWithoutKeyBindings(session)) {
            return QStringLiteral("openbox did not take the configuration");
        }
        gFolder = folderWithNotes(session, QStringLiteral("files"));
        return {};
    }
};

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

// The CPU time a process has used so far, user and system, in clock ticks; -1 when gone.
long long cpuTicksOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // pid (comm) state ppid ...: utime and stime are the 12th and 13th fields after the comm.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return fields[11].toLongLong() + fields[12].toLongLong();
}

class AgentAcrossABusRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled()) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core and openbox are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_desk.valid());
        _space = _desk.keycodeOf(kDeskKeysymSpace);
        startFinder();
        if (HasFatalFailure()) {
            return;
        }
        _agent = std::make_unique<PKWAgentProcess>(*gSession,
                                                   gSession->home() + QStringLiteral("/agent.log"));
        ASSERT_NE(_agent->pid(), 0);
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();
        ASSERT_TRUE(waitForGrab(true)) << "the tap did not come on with the Finder in front";
    }

    void TearDown() override
    {
        _finderKeys.reset();
        _agent.reset();
        _finder.reset();
    }

    // A stand-in Finder in front, its view answering on the accessibility bus.
    void startFinder()
    {
        _finderKeys.reset();
        _finder.reset();
        _finder = std::make_unique<PKWStandInFinder>(
            *gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), gFolder);
        ASSERT_NE(_finder->window(), XCB_NONE) << "the stand-in Finder did not come up";
        _desk.activate(_finder->window());
        ASSERT_TRUE(waitForActive(_finder->window()));
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return readSelection() == QString(); },
                                                 kStartMilliseconds))
            << "the stand-in never answered";
        _finderKeys = std::make_unique<PKWKeyRecorder>(_finder->window());
    }

    std::optional<QString> readSelection() { return _atspi->selectionPath(); }

    bool waitForActive(xcb_window_t window)
    {
        return PKWPrivateSession::waitUntil([&] { return _desk.activeWindow() == window; },
                                            kStartMilliseconds);
    }

    bool waitForGrab(bool grabbed, int timeoutMilliseconds = kStartMilliseconds)
    {
        return PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed() == grabbed; },
                                            timeoutMilliseconds);
    }

    std::vector<PKWDeskWindow> agentWindows() const { return _desk.windowsOf(_agent->pid()); }

    // Space on notes.txt opens its preview, and Space closes it again.
    void previewNotesAndClose()
    {
        ASSERT_TRUE(_finder->select({QStringLiteral("notes.txt")}));
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return readSelection() == gFolder + QStringLiteral("/notes.txt"); },
            kStartMilliseconds));
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = agentWindows();
                return windows.size() == 1 &&
                       windows.front().title.startsWith(QStringLiteral("notes.txt"));
            },
            kShowMilliseconds))
            << log();
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(
            PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); }, kShowMilliseconds))
            << log();
        ASSERT_TRUE(waitForActive(_finder->window())) << "the Finder did not get the front";
    }

    // presses plain Space presses, each of which must reach the Finder; nothing shows.
    void pressesReachTheFinder(int presses)
    {
        _finderKeys->clear();
        for (int press = 0; press < presses; ++press) {
            _desk.tap(kDeskKeysymSpace);
        }
        _desk.sync();
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return _finderKeys->presses(_space) == presses; }, kShowMilliseconds))
            << "the Finder got " << _finderKeys->presses(_space) << " of " << presses
            << " presses\n"
            << log();
        // Long enough for a taken press's preview to have come.
        QThread::msleep(500);
        EXPECT_TRUE(agentWindows().empty()) << log();
    }

    int unreadableLines() const
    {
        return static_cast<int>(_agent->log().split(u'\n').count(kSelectionUnreadableLine));
    }

    std::string log() const { return _agent ? _agent->log().toStdString() : std::string(); }

    PKWDesk _desk;
    xcb_keycode_t _space = 0;
    // This test's own look at the Finder's selection, through the accessibility bus.
    std::unique_ptr<PKWAtspiFileManager> _atspi = std::make_unique<PKWAtspiFileManager>();
    std::unique_ptr<PKWStandInFinder> _finder;
    std::unique_ptr<PKWKeyRecorder> _finderKeys;
    std::unique_ptr<PKWAgentProcess> _agent;
};

TEST_F(AgentAcrossABusRestart, SpaceIsTheFindersWhileItCannotBeReadAndPreviewsOnceItIsOnTheNewBus)
{
    {
        SCOPED_TRACE("before the restart");
        previewNotesAndClose();
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(unreadableLines(), 0) << log();
    }

    const QString oldAddress = gSession->accessibilityBusAddress();
    ASSERT_TRUE(gSession->stopAccessibilityBus());
    {
        SCOPED_TRACE("the bus away");
        // The agent finds it out by itself, before any press: the grab comes off.
        ASSERT_TRUE(waitForGrab(false, kNoticeMilliseconds)) << log();
        EXPECT_TRUE(_agent->running());
        EXPECT_EQ(unreadableLines(), 1) << log();
        pressesReachTheFinder(10);
        // Waiting for the bus costs next to nothing: no busy loop.
        const long long before = cpuTicksOf(_agent->pid());
        QThread::sleep(4);
        const long long used = cpuTicksOf(_agent->pid()) - before;
        std::printf("CPU time of the agent in 4 s without an accessibility bus: %.2f s\n",
                    static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)));
        EXPECT_LT(used, sysconf(_SC_CLK_TCK)) << "more than a quarter of a core";
        EXPECT_TRUE(_agent->running());
        EXPECT_FALSE(_desk.spaceIsGrabbed());
        EXPECT_EQ(unreadableLines(), 1) << log();
    }

    ASSERT_TRUE(gSession->startAccessibilityBus()) << gSession->error().toStdString();
    EXPECT_NE(gSession->accessibilityBusAddress(), oldAddress);
    {
        SCOPED_TRACE("the bus back");
        // Whether the Finder that joined the old bus joins the new one of its own accord.
        const bool rejoined = PKWPrivateSession::waitUntil(
            [&] { return readSelection().has_value(); }, kRejoinMilliseconds);
        std::printf("the stand-in Finder %s the new accessibility bus within %d s\n",
                    rejoined ? "joined" : "did not join", kRejoinMilliseconds / 1000);
        if (!rejoined) {
            // It cannot be read: the agent, on the new bus by now, leaves it its Space.
            EXPECT_FALSE(_desk.spaceIsGrabbed());
            pressesReachTheFinder(3);
            EXPECT_EQ(unreadableLines(), 1) << log();
            // A Finder started now joins the new bus.
            startFinder();
            if (HasFatalFailure()) {
                return;
            }
        }
        ASSERT_TRUE(waitForGrab(true)) << "the tap did not come back on\n" << log();
        previewNotesAndClose();
        EXPECT_TRUE(_agent->running());
        // The one line of the run of failures, no more.
        EXPECT_EQ(unreadableLines(), 1) << log();
    }
}

}  // namespace
