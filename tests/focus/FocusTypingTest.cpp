// SPDX-License-Identifier: MIT
// The agent end to end with the focus in the Finder's text field: Space typed into the stand-in
// Finder's location entry reaches the entry and opens nothing; back in the file view, Space
// still opens the preview.
#include "AgentDesk.h"

#include "finder/FinderScripting.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiScripting.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

namespace {

constexpr int kStartMilliseconds = 20000;
constexpr int kShowMilliseconds = 15000;
// Negative waits (a preview that must not open) end after this long.
constexpr int kNothingMilliseconds = 1500;
constexpr std::uint32_t kKeysymB = 0x0062;
constexpr std::uint32_t kKeysymTab = 0xff09;
constexpr std::uint32_t kKeysymBackSpace = 0xff08;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。Finderでファイルを選んで Space。");

PKWPrivateSession *gSession = nullptr;
QString gSessionError;
QString gFolder;

bool sessionProgramsInstalled()
{
    for (const char *program : {"Xvfb", "dbus-daemon", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty()) {
            return false;
        }
    }
    return QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
}

class SessionEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!sessionProgramsInstalled()) {
            return;
        }
        _session = std::make_unique<PKWPrivateSession>();
        if (!_session->start() || !PKWOpenboxWithoutKeyBindings(*_session)) {
            gSessionError = _session->error();
            return;
        }
        gSession = _session.get();
        gFolder = gSession->home() + QStringLiteral("/typing");
        QDir().mkpath(gFolder);
        QFile notes(gFolder + QStringLiteral("/notes.txt"));
        if (notes.open(QIODevice::WriteOnly)) {
            notes.write("Space opened this.\n");
        }
    }
    void TearDown() override
    {
        gSession = nullptr;
        _session.reset();
    }

private:
    std::unique_ptr<PKWPrivateSession> _session;
};

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

PKWAtspiObject findObject(PKWAtspiBus &bus, const PKWAtspiObject &root,
                          const std::function<bool(const PKWAtspiObject &)> &match, int depth = 0)
{
    if (match(root)) {
        return root;
    }
    if (depth > 25) {
        return {};
    }
    for (const PKWAtspiObject &child : bus.children(root)) {
        const PKWAtspiObject found = findObject(bus, child, match, depth + 1);
        if (!found.isNull()) {
            return found;
        }
    }
    return {};
}

class TypingInTheFinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sessionProgramsInstalled()) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core, openbox and xdotool are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_desk.valid());
        ASSERT_TRUE(_bus.connect());
        _finder = std::make_unique<PKWStandInFinder>(
            *gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), gFolder);
        ASSERT_NE(_finder->window(), XCB_NONE) << "the stand-in Finder did not come up";
        _desk.activate(_finder->window());
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return _desk.activeWindow() == _finder->window(); }, kStartMilliseconds));
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                for (const PKWAtspiObject &application : _bus.applications()) {
                    if (_bus.processOf(application.service) ==
                        std::optional<std::uint32_t>(_finder->pid())) {
                        _location = findObject(_bus, application, [&](const PKWAtspiObject &o) {
                            return _bus.role(o) ==
                                       std::optional<std::uint32_t>(kPKWAtspiRoleText) &&
                                   _bus.name(o) == QStringLiteral("Location");
                        });
                    }
                }
                return !_location.isNull();
            },
            kStartMilliseconds))
            << "the stand-in's location entry is not on the accessibility bus";
        _agent = std::make_unique<PKWAgentProcess>(*gSession,
                                                   gSession->home() + QStringLiteral("/agent.log"));
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); },
                                                 kStartMilliseconds))
            << "the tap did not come on with the Finder in front";
    }
    void TearDown() override
    {
        _agent.reset();
        _finder.reset();
    }

    std::string log() const { return _agent ? _agent->log().toStdString() : std::string(); }

    std::vector<PKWDeskWindow> agentWindows() const
    {
        return _agent ? _desk.windowsOf(_agent->pid()) : std::vector<PKWDeskWindow>();
    }

    QString locationText() { return _bus.text(_location).value_or(QString()); }

    bool focusLocation()
    {
        if (!_bus.call(_location, kPKWAtspiComponent, QStringLiteral("GrabFocus")).toBool()) {
            return false;
        }
        return PKWPrivateSession::waitUntil(
            [&] {
                const std::optional<PKWAtspiStates> states = _bus.states(_location);
                return states && states->has(kPKWAtspiStateFocused);
            },
            kStartMilliseconds);
    }

    // Empties the entry with Backspace (plain keys the agent never takes).
    bool clearLocation()
    {
        for (int i = 0; i < 400 && !locationText().isEmpty(); ++i) {
            _desk.tap(kKeysymBackSpace);
            _desk.sync();
            if (i % 20 == 19) {
                PKWPrivateSession::waitUntil([] { return false; }, 50);
            }
        }
        return PKWPrivateSession::waitUntil([&] { return locationText().isEmpty(); },
                                            kStartMilliseconds);
    }

    bool selectNotes()
    {
        if (!_finder->select({QStringLiteral("notes.txt")})) {
            return false;
        }
        const std::unique_ptr<PKWScriptPort> scripting = PKWMakeAtspiScripting();
        return PKWPrivateSession::waitUntil(
            [&] {
                return scripting->initWithSource(QString::fromUtf8(kPKWSelectionScriptSource))
                           ->executeAndReturnError() == gFolder + QStringLiteral("/notes.txt");
            },
            kStartMilliseconds);
    }

    PKWDesk _desk;
    PKWAtspiBus _bus;
    PKWAtspiObject _location;
    std::unique_ptr<PKWStandInFinder> _finder;
    std::unique_ptr<PKWAgentProcess> _agent;
};

TEST_F(TypingInTheFinder, SpaceInTheLocationEntryReachesItAndSpaceInTheViewStillPreviews)
{
    // Something is selected, so a Space wrongly taken in the entry would open a preview.
    ASSERT_TRUE(selectNotes());
    ASSERT_TRUE(focusLocation());
    ASSERT_TRUE(clearLocation());

    // The agent registered for focus events at its start; applications learn of that through
    // the bus, so the first focus change it hears of may come a little later. Typed until a
    // Space reaches the entry (a Space taken before then finds the entry's text short).
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            (void)clearLocation();
            (void)focusLocation();
            _desk.tap(kDeskKeysymA);
            _desk.tap(kDeskKeysymSpace);
            _desk.sync();
            return PKWPrivateSession::waitUntil(
                [&] { return locationText() == QStringLiteral("a "); }, 500);
        },
        kStartMilliseconds))
        << "Space never reached the location entry: " << locationText().toStdString() << "\n"
        << log();
    // Whatever the warm-up opened is closed by the agent's Space rule, not by this test.
    ASSERT_TRUE(
        PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); }, kShowMilliseconds))
        << log();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Into the file view and back, then "a b" typed at once after the focus came.
        _desk.tap(kKeysymTab);
        _desk.sync();
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::optional<PKWAtspiStates> states = _bus.states(_location);
                return states && !states->has(kPKWAtspiStateFocused);
            },
            kStartMilliseconds));
        ASSERT_TRUE(focusLocation());
        ASSERT_TRUE(clearLocation());
        _desk.tap(kDeskKeysymA);
        _desk.tap(kDeskKeysymSpace);
        _desk.tap(kKeysymB);
        _desk.sync();
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return locationText() == QStringLiteral("a b"); }, kShowMilliseconds))
            << "the entry reads \"" << locationText().toStdString() << "\"\n"
            << log();
        EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return !agentWindows().empty(); },
                                                  kNothingMilliseconds))
            << "a preview opened while typing in the entry\n"
            << log();
    }

    // Back in the file view, Space previews the selection and closes it again.
    _desk.tap(kKeysymTab);
    _desk.sync();
    ASSERT_TRUE(selectNotes());
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            const std::optional<PKWAtspiStates> states = _bus.states(_location);
            return states && !states->has(kPKWAtspiStateFocused);
        },
        kStartMilliseconds));
    const QString before = locationText();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            const std::vector<PKWDeskWindow> windows = agentWindows();
            return windows.size() == 1 &&
                   windows.front().title.startsWith(QStringLiteral("notes.txt"));
        },
        kShowMilliseconds))
        << log();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(
        PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); }, kShowMilliseconds))
        << log();
    EXPECT_EQ(locationText(), before);
}

}  // namespace
