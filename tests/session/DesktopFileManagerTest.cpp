// SPDX-License-Identifier: MIT
// The desktop file manager without a desktop session: its answer without an accessibility bus,
// the file manager names, which session type is which, and the activation token's variable. The
// folder readings are tested in tests/platform/SelectionReadersTest.cpp, the raise walk in
// tests/agent/FileManagerLinkTest.cpp.
#include "platform/WindowActivation.h"
#include "platform/linux/DesktopFileManager.h"
#include "platform/linux/FileManagerIdentity.h"
#include "platform/linux/SessionType.h"
#include "preview/Placement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Runs before any test of this program touches the session bus (the connection is made once).
TEST(DesktopFileManager, WithoutAnAccessibilityBusNothingIsSelectedOrSelectableOrReachable)
{
    PKWScratchDir scratch;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch.path("no-bus")).toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    PKWDesktopFileManager fileManager(/*processes=*/nullptr);
    EXPECT_EQ(fileManager.selectedPath(), std::nullopt);
    EXPECT_FALSE(fileManager.select(scratch.path("a.txt")));
    // Asked again and again, it stays unreachable (a process known or not).
    for (const std::uint32_t pid : {0U, 4242U, 0U}) {
        EXPECT_FALSE(
            fileManager.selectionReachable({QStringLiteral("Thunar"), QStringLiteral("thunar"),
                                            /*isFileManager=*/true, pid}))
            << pid;
    }
}

TEST(FileManagerIdentity, KnownFileManagersAndNoOthers)
{
    const char *const known[] = {"caja",
                                 "Caja",
                                 "thunar",
                                 "Thunar",
                                 "nemo",
                                 "pcmanfm",
                                 "Pcmanfm",
                                 "pcmanfm-qt",
                                 "dolphin",
                                 "nautilus",
                                 "org.gnome.Nautilus",
                                 "Finder"};
    for (const char *name : known) {
        EXPECT_TRUE(PKWIsKnownFileManager(text(name))) << name;
    }
    const char *const others[] = {"finder", "FINDER", "Finder ",          "peekwell",
                                  "cajax",  "xterm",  "nautilus-desktop", ""};
    for (const char *name : others) {
        EXPECT_FALSE(PKWIsKnownFileManager(text(name))) << name;
    }
}

// An application is a file manager by its process's name or its own (Wayland has no class).
TEST(FileManagerIdentity, AnApplicationByItsProcessOrItsName)
{
    const auto self = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    EXPECT_TRUE(PKWIsFileManagerApplication(0, QStringLiteral("Thunar")));
    EXPECT_TRUE(PKWIsFileManagerApplication(self, QStringLiteral("org.gnome.Nautilus")));
    // This test program is none, whatever it is called; nothing known is none either.
    EXPECT_FALSE(PKWIsFileManagerApplication(self, QStringLiteral("Editor")));
    EXPECT_FALSE(PKWIsFileManagerApplication(self, QString()));
    EXPECT_FALSE(PKWIsFileManagerApplication(0, QString()));
}

// The toolkit's platform decides; any other (offscreen, minimal) goes by the X display.
TEST(SessionType, WaylandByThePlatformElseByTheMissingXDisplay)
{
    const struct {
        const char *platform;
        bool hasXDisplay;
        bool wayland;
        bool placesWindows;
    } cases[] = {
        {"wayland", false, true, true},    {"wayland", true, true, true},
        {"xcb", true, false, false},       {"xcb", false, false, false},
        {"offscreen", true, false, false}, {"offscreen", false, true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PKWIsWaylandSession(text(c.platform), c.hasXDisplay), c.wayland)
            << c.platform << " " << c.hasXDisplay;
        // Only a toolkit on Wayland leaves placing to the compositor.
        EXPECT_EQ(PKWWindowSystemPlacesWindows(text(c.platform)), c.placesWindows) << c.platform;
    }
}

// The token is in the environment while the window asks to be activated, and never after: a
// program started later (a converter) must not carry it.
TEST(WindowActivation, TheTokenIsInTheEnvironmentForTheActivationOnly)
{
    const struct {
        const char *name;
        const char *token;
        const char *before;  // nullptr: unset
    } cases[] = {
        {"a token", "token-1", nullptr},
        {"a token over the launch's own", "token-2", "from-launch"},
        {"no token", "", nullptr},
        {"no token, the launch's own", "", "from-launch"},
    };
    for (const auto &c : cases) {
        if (c.before) {
            qputenv("XDG_ACTIVATION_TOKEN", c.before);
        } else {
            qunsetenv("XDG_ACTIVATION_TOKEN");
        }
        QByteArray seen = "(not run)";
        PKWActivateWithTokenVariable(text(c.token),
                                     [&] { seen = qgetenv("XDG_ACTIVATION_TOKEN"); });
        EXPECT_EQ(seen, QByteArray(*c.token ? c.token : (c.before ? c.before : ""))) << c.name;
        // With a token the variable goes; without one the launch's own is left to the toolkit.
        EXPECT_EQ(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"), !*c.token && c.before)
            << c.name;
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace
