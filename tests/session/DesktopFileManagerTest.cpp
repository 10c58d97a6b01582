// SPDX-License-Identifier: MIT
// The desktop file manager without a desktop session: its answer without an accessibility bus,
// and the file manager names. The folder readings are tested in
// tests/platform/SelectionReadersTest.cpp, the raise walk in tests/agent/FileManagerLinkTest.cpp.
#include "platform/linux/DesktopFileManager.h"
#include "platform/linux/FileManagerIdentity.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

}  // namespace
