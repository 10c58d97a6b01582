// SPDX-License-Identifier: MIT
// The agent's preview on a real X display of two screens side by side (RandR monitors on one
// Xvfb screen, which the toolkit reads as two screens): with the Finder's window on either
// screen, Space opens the preview centred on that screen and wholly on it, at the toolkit's
// scale of one and of two.
#include "AgentDesk.h"
#include "SessionEnvironment.h"

#include "platform/linux/AtspiFileManager.h"
#include "platform/linux/Xcb.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kStartMilliseconds = 20000;
constexpr int kShowMilliseconds = 15000;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");

// The two monitors: a smaller one on the left, its top aligned with the larger right one's.
const QRect kLeft(0, 0, 1280, 800);
const QRect kRight(1280, 0, 1920, 1080);

PKWPrivateSession *gSession = nullptr;
QString gSessionError;
QString gFolder;

// "--setmonitor" geometry: width/mm x height/mm + x + y, at 96 dots an inch.
QString monitorGeometry(const QRect &rect)
{
    return QStringLiteral("%1/%2x%3/%4+%5+%6")
        .arg(rect.width())
        .arg(rect.width() * 254 / 960)
        .arg(rect.height())
        .arg(rect.height() * 254 / 960)
        .arg(rect.x())
        .arg(rect.y());
}

class SessionEnvironment final : public PKWSessionEnvironment {
public:
    SessionEnvironment() : PKWSessionEnvironment(gSession, gSessionError, {"xdotool", "xrandr"}) {}

private:
    void configure(PKWPrivateSession &session) override
    {
        session.setScreenSize(QStringLiteral("%1x%2")
                                  .arg(kRight.right() + 1)
                                  .arg(std::max(kLeft.bottom(), kRight.bottom()) + 1));
    }
    QString prepare(PKWPrivateSession &session) override
    {
        // The screen's own output goes to the left monitor, which takes the place of the one
        // spanning the whole screen; the right one is a monitor without an output.
        if (!session.run(QStringLiteral("xrandr"),
                         {QStringLiteral("--setmonitor"), QStringLiteral("left"),
                          monitorGeometry(kLeft), QStringLiteral("screen")}) ||
            !session.run(QStringLiteral("xrandr"),
                         {QStringLiteral("--setmonitor"), QStringLiteral("right"),
                          monitorGeometry(kRight), QStringLiteral("none")})) {
            return QStringLiteral("the display's RandR monitors could not be set");
        }
        gFolder = folderWithNotes(session, QStringLiteral("two-screens"));
        return {};
    }
};

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

// A window's frame on the root window: its own area and the window manager's frame around it.
std::optional<QRect> frameOf(xcb_window_t window)
{
    std::optional<PKWXcbDisplay> display = PKWXcbConnectToDisplay();
    if (!display) {
        return std::nullopt;
    }
    std::optional<QRect> area = PKWXcbWindowGeometry(*display, window);
    if (!area) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> extents =
        PKWXcbCardinalProperty(display->connection.get(), window,
                               PKWXcbInternAtom(display->connection.get(), "_NET_FRAME_EXTENTS"));
    if (extents.size() == 4) {  // left, right, top, bottom
        area->adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }
    return area;
}

std::string describe(const QRect &rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
           std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

TEST(TwoScreensDesk, AgentPreviewOpensCentredOnTheScreenOfTheFindersWindow)
{
    if (!PKWPrivateSession::programsInstalled({"xdotool", "xrandr"})) {
        GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core, openbox, xdotool and xrandr are needed";
    }
    ASSERT_NE(gSession, nullptr) << "the private session did not start: "
                                 << gSessionError.toStdString();
    PKWDesk desk;
    ASSERT_TRUE(desk.valid());
    PKWStandInFinder finder(*gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), gFolder);
    ASSERT_NE(finder.window(), XCB_NONE) << "the stand-in Finder did not come up";
    // Small enough for a quarter of the smaller screen.
    ASSERT_TRUE(gSession->run(QStringLiteral("xdotool"),
                              {QStringLiteral("windowsize"), QString::number(finder.window()),
                               QStringLiteral("400"), QStringLiteral("250")}));
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            const std::optional<QRect> frame = frameOf(finder.window());
            return frame && frame->width() < kLeft.width() / 2 &&
                   frame->height() < kLeft.height() / 2;
        },
        kStartMilliseconds))
        << "the Finder's window did not take a smaller size: "
        << describe(frameOf(finder.window()).value_or(QRect()));

    struct Case {
        const char *scale;  // the toolkit's, for the agent
        QRect screen;
    };
    const Case cases[] = {
        {"1", kRight},
        {"1", kLeft},
        {"2", kRight},
        {"2", kLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("scale ") + c.scale + ", screen at " + describe(c.screen));
        // The Finder's window in the screen's lower right corner: at a scale of two that lies
        // past the screen's logical size, where the window system's pixels and the toolkit's
        // part.
        const std::optional<QRect> before = frameOf(finder.window());
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->width() < c.screen.width() / 2 &&
                    before->height() < c.screen.height() / 2)
            << describe(*before);
        const QPoint corner =
            c.screen.bottomRight() - QPoint(before->width(), before->height()) - QPoint(40, 40);
        ASSERT_TRUE(gSession->run(QStringLiteral("xdotool"),
                                  {QStringLiteral("windowmove"), QString::number(finder.window()),
                                   QString::number(corner.x()), QString::number(corner.y())}));
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::optional<QRect> frame = frameOf(finder.window());
                // xdotool moves the window's own area; the frame goes with it.
                return frame && c.screen.contains(*frame) &&
                       (frame->bottomRight() - c.screen.bottomRight()).manhattanLength() < 160;
            },
            kStartMilliseconds))
            << "the Finder's window did not move onto the screen: "
            << describe(frameOf(finder.window()).value_or(QRect()));
        desk.activate(finder.window());
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return desk.activeWindow() == finder.window(); }, kStartMilliseconds));
        ASSERT_TRUE(finder.select({QStringLiteral("notes.txt")}));
        const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return atspi->selectionPath() == gFolder + QStringLiteral("/notes.txt"); },
            kStartMilliseconds));

        PKWAgentProcess agent(*gSession,
                              gSession->home() + QStringLiteral("/agent-%1-%2.log")
                                                     .arg(QString::fromUtf8(c.scale))
                                                     .arg(c.screen.x()),
                              {QStringLiteral("QT_SCALE_FACTOR=") + QString::fromUtf8(c.scale)});
        ASSERT_TRUE(agent.waitForLogLine(kStartLine, kStartMilliseconds))
            << agent.log().toStdString();
        ASSERT_TRUE(
            PKWPrivateSession::waitUntil([&] { return desk.spaceIsGrabbed(); }, kStartMilliseconds))
            << "the tap did not come on with the Finder in front";
        desk.tap(kDeskKeysymSpace);
        desk.sync();
        std::optional<QRect> preview;
        // Shown, and placed: the window manager has framed it where it stays.
        std::optional<QRect> last;
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = desk.windowsOf(agent.pid());
                if (windows.size() != 1 || !windows.front().title.startsWith(u"notes.txt")) {
                    return false;
                }
                const std::optional<QRect> now = frameOf(windows.front().window);
                const bool steady = now && last == now;
                last = now;
                preview = now;
                return steady;
            },
            kShowMilliseconds))
            << "no preview\n"
            << agent.log().toStdString();
        std::printf("scale %s, screen at %s, Finder's frame %s: preview frame %s\n", c.scale,
                    describe(c.screen).c_str(), describe(*frameOf(finder.window())).c_str(),
                    describe(*preview).c_str());
        EXPECT_TRUE(c.screen.contains(*preview)) << describe(*preview);
        // Centred: Qt learns the frame's size only once the window manager has framed the
        // window, so a first showing may sit lower by the title bar's height.
        EXPECT_LE(std::abs(preview->center().x() - c.screen.center().x()), 2) << describe(*preview);
        EXPECT_LE(std::abs(preview->center().y() - c.screen.center().y()), 32)
            << describe(*preview);
        desk.tap(kDeskKeysymSpace);
        desk.sync();
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return desk.windowsOf(agent.pid()).empty(); }, kShowMilliseconds))
            << agent.log().toStdString();
    }
}

}  // namespace
