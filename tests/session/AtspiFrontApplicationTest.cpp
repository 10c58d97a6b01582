// SPDX-License-Identifier: MIT
// The front application as the accessibility bus tells it (the way Wayland has), against a
// real Thunar, Caja and the program's own viewer in a private X11 session: the active frame names
// its application and process, and each switch is told. Nothing of it comes from X11's stacking or
// geometry; X11 is only how the test switches windows.
#include "PrivateSession.h"
#include "SessionEnvironment.h"

#include "platform/linux/AtspiFrontApplication.h"
#include "platform/linux/X11ProcessList.h"
#include "platform/linux/X11Windows.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace {

constexpr int kAppStartMilliseconds = 20000;
constexpr int kSwitchMilliseconds = 5000;

PKWPrivateSession *gSession = nullptr;
QString gSessionError;

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new PKWSessionEnvironment(gSession, gSessionError));

class AtspiFrontApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled()) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core and openbox are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        for (const char *program : {"thunar", "caja"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
            }
        }
    }
    void TearDown() override
    {
        for (const qint64 pid : {_viewer, _caja, _thunar}) {
            if (pid != 0) {
                gSession->end(pid);
            }
        }
    }

    // Waits until port names the application of process pid in front.
    static bool waitForFront(PKWFrontApplicationPort &port, qint64 pid, int timeout)
    {
        return PKWPrivateSession::waitUntil(
            [&] {
                const std::optional<PKWFrontApplication> front = port.frontApplication();
                return front && front->pid == static_cast<std::uint32_t>(pid);
            },
            timeout);
    }

    static std::string describe(const std::optional<PKWFrontApplication> &front)
    {
        if (!front) {
            return "nothing in front";
        }
        return front->name.toStdString() + " (" + front->instanceName.toStdString() + ", pid " +
               std::to_string(front->pid) + (front->isFileManager ? ", file manager)" : ")");
    }

    qint64 _thunar = 0;
    qint64 _viewer = 0;
    qint64 _caja = 0;
};

TEST_F(AtspiFrontApplicationTest, TheActiveFrameNamesItsApplicationAndEachSwitchIsTold)
{
    const std::unique_ptr<PKWFrontApplicationPort> watched = PKWMakeAtspiFrontApplication();
    int notices = 0;
    ASSERT_EQ(watched->startWatching([&] { ++notices; }), std::nullopt);

    const QString folder = gSession->home() + QStringLiteral("/front");
    QDir().mkpath(folder);
    _thunar = gSession->launch(QStringLiteral("thunar"), {folder});
    ASSERT_NE(_thunar, 0);
    ASSERT_TRUE(waitForFront(*watched, _thunar, kAppStartMilliseconds))
        << describe(watched->frontApplication());
    const std::optional<PKWFrontApplication> thunar = watched->frontApplication();
    ASSERT_TRUE(thunar.has_value());
    EXPECT_TRUE(thunar->isFileManager) << describe(thunar);
    EXPECT_FALSE(thunar->name.isEmpty()) << describe(thunar);
    EXPECT_EQ(thunar->instanceName, QStringLiteral("thunar")) << describe(thunar);
    // The notice runs from the event loop, after the event that changed the answer.
    EXPECT_TRUE(PKWPrivateSession::waitUntil([&] { return notices >= 1; }, kSwitchMilliseconds));
    // Without the watch each answer is a walk of the bus: the same one.
    const std::unique_ptr<PKWFrontApplicationPort> walked = PKWMakeAtspiFrontApplication();
    EXPECT_EQ(walked->frontApplication(), thunar) << describe(walked->frontApplication());

    // The program's own viewer comes up in front: some other application.
    const QString textFile = gSession->home() + QStringLiteral("/front-note.txt");
    QFile note(textFile);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("text\n");
    note.close();
    int before = notices;
    _viewer = gSession->launch(qEnvironmentVariable("PEEKWELL_BINARY"), {textFile});
    ASSERT_NE(_viewer, 0);
    ASSERT_TRUE(waitForFront(*watched, _viewer, kAppStartMilliseconds))
        << describe(watched->frontApplication());
    EXPECT_FALSE(watched->frontApplication()->isFileManager)
        << describe(watched->frontApplication());
    EXPECT_TRUE(
        PKWPrivateSession::waitUntil([&] { return notices > before; }, kSwitchMilliseconds));
    EXPECT_EQ(walked->frontApplication(), watched->frontApplication());

    // Caja comes up in front; then back and forth between the two. (GTK reports each
    // activation; the viewer, a plain Qt window, was seen to report its first one only, so it
    // is not switched back to.) A window that has just come up may still take the focus back once:
    // a switch is asked again until it holds.
    before = notices;
    _caja = gSession->launch(QStringLiteral("caja"),
                             {QStringLiteral("--no-desktop"), QStringLiteral("--browser"), folder});
    ASSERT_NE(_caja, 0);
    ASSERT_TRUE(waitForFront(*watched, _caja, kAppStartMilliseconds))
        << describe(watched->frontApplication());
    EXPECT_TRUE(watched->frontApplication()->isFileManager);
    EXPECT_TRUE(
        PKWPrivateSession::waitUntil([&] { return notices > before; }, kSwitchMilliseconds));
    const std::unique_ptr<PKWProcessList> processes = PKWMakeX11ProcessList();
    const auto switchTo = [&](qint64 pid) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (processes->bringToFront(static_cast<std::uint32_t>(pid)) &&
                waitForFront(*watched, pid, kSwitchMilliseconds / 4)) {
                return true;
            }
        }
        return false;
    };
    for (const qint64 pid : {_thunar, _caja, _thunar}) {
        before = notices;
        ASSERT_TRUE(switchTo(pid)) << describe(watched->frontApplication());
        EXPECT_TRUE(
            PKWPrivateSession::waitUntil([&] { return notices > before; }, kSwitchMilliseconds));
        // The window manager agrees, and so does a walk of the bus.
        PKWX11Windows windows;
        const std::optional<xcb_window_t> active = windows.activeWindow();
        ASSERT_TRUE(active.has_value());
        EXPECT_EQ(windows.info(*active).pid, static_cast<std::uint32_t>(pid));
        EXPECT_EQ(walked->frontApplication(), watched->frontApplication());
    }

    // The front application ending takes its answer with it.
    gSession->end(_thunar);
    _thunar = 0;
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            const std::optional<PKWFrontApplication> front = watched->frontApplication();
            return !front || front->instanceName != QStringLiteral("thunar");
        },
        kSwitchMilliseconds))
        << describe(watched->frontApplication());

    // Stopped, the watch tells nothing more.
    watched->stopWatching();
    before = notices;
    ASSERT_TRUE(processes->bringToFront(static_cast<std::uint32_t>(_caja)));
    PKWPrivateSession::waitUntil([] { return false; }, 500);
    EXPECT_EQ(notices, before);
}

}  // namespace
