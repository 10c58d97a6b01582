// SPDX-License-Identifier: MIT
// The script port's recognition of the two scripts and the file manager names: everything that
// needs no desktop session. The folder readings are tested in
// tests/platform/SelectionReadersTest.cpp.
#include "platform/FileManagerScripts.h"
#include "platform/linux/AtspiScripting.h"
#include "platform/linux/FinderIdentity.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(AtspiScripting, SettingScriptGivesBackThePathExactly)
{
    // Each path goes through the builder and back through the recogniser, so whatever the first
    // escapes the second must undo. The quotes, backslashes and line feed test that escaping; "%@"
    // and "%1" must survive as plain text although the script format itself marks the path's place
    // with "%@".
    const char *const paths[] = {
        "/home/u/plain.txt",
        "/home/u/with blank.txt",
        "/home/u/quote\"d.txt",
        "/home/u/back\\slash.txt",
        "/home/u/quote\"then\\back",
        "/home/u/\\\"\\\\\"\"",
        "/home/u/line\nfeed.txt",
        "/home/u/日本語の名前.txt",
        "/home/u/%@ and %1.txt",
        "/",
        "",
    };
    for (const char *path : paths) {
        const QString source = PKWSelectionSettingScriptForPath(text(path));
        const std::optional<QString> recovered = PKWPathOfSelectionSettingScript(source);
        // Stops the test here, since the next line dereferences the optional. The empty path must
        // also pass: it comes back as a present but empty text, distinct from a source that is not
        // recognised.
        ASSERT_TRUE(recovered.has_value()) << path;
        EXPECT_EQ(recovered->toStdString(), std::string(path));
    }
}

TEST(AtspiScripting, OnlyTheTwoScriptsCompile)
{
    const QString selection = text(kPKWSelectionScriptSource);
    const QString format = text(kPKWSelectionSettingScriptFormat);
    // Cuts the format around its placeholder: with "%@" at index 10, the prefix is characters 0 to
    // 9 and the suffix starts at 12. Putting a raw path between the two skips the escaping that
    // the builder would do.
    const QString prefix = format.left(format.indexOf(QStringLiteral("%@")));
    const QString suffix = format.mid(format.indexOf(QStringLiteral("%@")) + 2);
    // Near misses, mostly one small edit away from an accepted script, so a looser comparison
    // would let some through. Replacing works in place, hence the copies: the unchanged selection
    // script is needed again below.
    const QString rejected[] = {
        QString(),
        QStringLiteral("return \"/etc/passwd\""),
        selection + u'\n',                     // one line feed more
        selection.left(selection.size() - 1),  // one character less
        QString(selection).replace(QStringLiteral("  try"), QStringLiteral("\ttry")),
        prefix + QStringLiteral("/a\"b") + suffix,  // a quote the escaping would have guarded
        prefix + QStringLiteral("/a\\b") + suffix,  // a lone backslash
        prefix + QStringLiteral("/a\\") + suffix,   // a backslash at the end
        prefix + QStringLiteral("/a") + suffix + u'\n',
        QStringLiteral(" ") + prefix + QStringLiteral("/a") + suffix,
        QString(format).replace(QStringLiteral("set selection"), QStringLiteral("delete")),
    };
    const std::unique_ptr<PKWScriptPort> scripting = PKWMakeAtspiScripting();
    for (const QString &source : rejected) {
        EXPECT_FALSE(PKWPathOfSelectionSettingScript(source).has_value()) << source.toStdString();
        // An unknown source still yields a script object; the refusal shows only when it is
        // compiled or run.
        const std::unique_ptr<PKWScript> script = scripting->initWithSource(source);
        EXPECT_FALSE(script->compileAndReturnError()) << source.toStdString();
        // Run despite the failed compile: a caller that ignores that result must still get
        // nothing.
        EXPECT_FALSE(script->executeAndReturnError().has_value()) << source.toStdString();
    }
    // The counterpart of the loop: without these two, a port that refused everything would pass.
    EXPECT_TRUE(scripting->initWithSource(selection)->compileAndReturnError());
    EXPECT_TRUE(scripting->initWithSource(PKWSelectionSettingScriptForPath(QStringLiteral("/x")))
                    ->compileAndReturnError());
}

// Runs before any test of this program touches the session bus (the connection is made once).
TEST(AtspiScripting, WithoutAnAccessibilityBusTheSelectionScriptFails)
{
    PKWScratchDir scratch;
    // Names a socket that nothing here creates, so connecting fails. The environment belongs to
    // the whole process and is not restored afterwards.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch.path("no-bus")).toUtf8());
    // This variable can name the accessibility bus directly, which would bypass the unreachable
    // session bus.
    qunsetenv("AT_SPI_BUS_ADDRESS");
    const std::unique_ptr<PKWScriptPort> scripting = PKWMakeAtspiScripting();
    const std::unique_ptr<PKWScript> script =
        scripting->initWithSource(text(kPKWSelectionScriptSource));
    // Recognising the source needs no bus, so only the run may fail.
    ASSERT_TRUE(script->compileAndReturnError());
    // A failed run: nothing, not the empty text of "nothing selected".
    EXPECT_EQ(script->executeAndReturnError(), std::nullopt);
}

TEST(FinderIdentity, KnownFileManagersAndNoOthers)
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
    // Matching is exact: "Finder" is known, but other capitals, a trailing blank or a longer name
    // starting with a known one are not.
    const char *const others[] = {"finder", "FINDER", "Finder ",          "peekwell",
                                  "cajax",  "xterm",  "nautilus-desktop", ""};
    for (const char *name : others) {
        EXPECT_FALSE(PKWIsKnownFileManager(text(name))) << name;
    }
}

}  // namespace
