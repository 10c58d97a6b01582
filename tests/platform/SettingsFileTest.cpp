// SPDX-License-Identifier: MIT
// The settings file: each key's value taken, or refused with one line naming the key; the
// file's place; and the file made for the user, whose every key is its default, commented out.
#include "platform/Settings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <string>

namespace {

// Checks settings through real files in scratch folders: a text is written, PKWReadSettingsFile
// turns it into a PKWSettings, and a recording log keeps what was said about it. The table
// compares the result with the defaults plus the changes a case expects, so a refused value has to
// leave its default in place. The remaining tests cover line breaks in logged values, the file's
// path, and the file made for the user, which is read back both as made and with its keys
// uncommented.
struct SettingsCase {
    const char *name;
    const char *file;  // the file's text; nullptr: no file
    PKWSettings expected;
    const char *loggedKey;  // the key the one log line names; "" for no line
};

// Starts from the defaults, so a case names only the fields that differ from them. The parameter
// is a plain function pointer, which takes lambdas only when they capture nothing.
PKWSettings with(void (*change)(PKWSettings &))
{
    PKWSettings settings;
    change(settings);
    return settings;
}

// Settings are compared through this text, which also makes a failure readable. A field left out
// of it would not be compared by any test here, so a new setting has to be added. std::to_string
// writes a floating-point size with six decimals, 16.5 as 16.500000.
std::string describe(const PKWSettings &s)
{
    return "text " + std::to_string(s.textWindowMaximumWidth) + " x " +
           std::to_string(s.textWindowMaximumHeight) + " at " +
           std::to_string(s.textFontPointSize) + " pt, image " +
           std::to_string(s.imageLongestSide) + ", notices " + (s.showNotices ? "on" : "off");
}

TEST(SettingsFile, EachKeyIsTakenWithinItsRangeAndRefusedWithOneLineOtherwise)
{
    // The cases stand on both sides of the limits: width 300 is taken and 299 refused, height 4000
    // taken and 4001 refused, font size 6 taken and 5 refused. A bad value costs only its own key,
    // so MaxWidth=10 is logged while MaxHeight=700 beside it still counts. A known key outside its
    // group is passed over without a line.
    const SettingsCase cases[] = {
        {"no file", nullptr, PKWSettings(), ""},
        {"empty file", "", PKWSettings(), ""},
        {"every key larger",
         "[Text]\nMaxWidth=900\nMaxHeight=1000\nFontSize=16.5\n[Image]\nLongestSide=1400\n"
         "[Notices]\nShow=false\n",
         with([](PKWSettings &s) {
             s.textWindowMaximumWidth = 900;
             s.textWindowMaximumHeight = 1000;
             s.textFontPointSize = 16.5;
             s.imageLongestSide = 1400;
             s.showNotices = false;
         }),
         ""},
        {"the range's ends", "[Text]\nMaxWidth=300\nMaxHeight=4000\nFontSize=6\n",
         with([](PKWSettings &s) {
             s.textWindowMaximumWidth = 300;
             s.textWindowMaximumHeight = 4000;
             s.textFontPointSize = 6;
         }),
         ""},
        {"spaces and case", "[Text]\nMaxWidth = 500 \n[Notices]\nShow = FALSE\n",
         with([](PKWSettings &s) {
             s.textWindowMaximumWidth = 500;
             s.showNotices = false;
         }),
         ""},
        {"width below the minimum", "[Text]\nMaxWidth=299\n", PKWSettings(), "Text/MaxWidth"},
        {"height past the top", "[Text]\nMaxHeight=4001\n", PKWSettings(), "Text/MaxHeight"},
        {"font too small", "[Text]\nFontSize=5\n", PKWSettings(), "Text/FontSize"},
        {"side too small", "[Image]\nLongestSide=199\n", PKWSettings(), "Image/LongestSide"},
        {"side too large", "[Image]\nLongestSide=100000\n", PKWSettings(), "Image/LongestSide"},
        {"a word for a number", "[Text]\nMaxWidth=wide\n", PKWSettings(), "Text/MaxWidth"},
        {"a unit after it", "[Text]\nMaxHeight=800px\n", PKWSettings(), "Text/MaxHeight"},
        {"not a number", "[Text]\nFontSize=nan\n", PKWSettings(), "Text/FontSize"},
        {"infinite", "[Text]\nMaxWidth=inf\n", PKWSettings(), "Text/MaxWidth"},
        {"a fraction of a pixel", "[Image]\nLongestSide=900.5\n", PKWSettings(),
         "Image/LongestSide"},
        {"a list", "[Text]\nMaxWidth=500, 600\n", PKWSettings(), "Text/MaxWidth"},
        {"empty value", "[Image]\nLongestSide=\n", PKWSettings(), "Image/LongestSide"},
        {"yes for true", "[Notices]\nShow=yes\n", PKWSettings(), "Notices/Show"},
        {"one bad beside good ones", "[Text]\nMaxWidth=10\nMaxHeight=700\n",
         with([](PKWSettings &s) { s.textWindowMaximumHeight = 700; }), "Text/MaxWidth"},
        {"outside its group", "MaxWidth=900\n[Other]\nMaxWidth=900\n", PKWSettings(), ""},
        {"commented out", "[Text]\n#MaxWidth=900\n;MaxHeight=900\n", PKWSettings(), ""},
    };
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PKWScratchDir dir;
        // A case without text gets a path in the new folder where nothing was written, so the
        // reader meets a missing file.
        const QString path = c.file ? dir.write(QStringLiteral("peekwell.conf"), c.file)
                                    : dir.path(QStringLiteral("peekwell.conf"));
        PKWRecordingLog log;
        const PKWSettings read = PKWReadSettingsFile(path, log);
        EXPECT_EQ(describe(read), describe(c.expected));
        if (*c.loggedKey == '\0') {
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
            continue;
        }
        // An assertion that ends the test, because front() below needs a line to be there.
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines.front().startsWith(QStringLiteral("Peekwell: ")));
        EXPECT_TRUE(log.lines.front().contains(QString::fromLatin1(c.loggedKey)))
            << log.lines.front().toStdString();
    }
}

TEST(SettingsFile, AValueCannotForgeALogLine)
{
    const PKWScratchDir dir;
    // The file holds a backslash and an n inside the quotes, not a real line break. A reader that
    // unescapes them gets a value with a newline, and logged as it is, that would put "Peekwell:
    // forged" on a line of its own.
    const QString path =
        dir.write(QStringLiteral("peekwell.conf"), "[Text]\nMaxWidth=\"1\\nPeekwell: forged\"\n");
    PKWRecordingLog log;
    (void)PKWReadSettingsFile(path, log);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_FALSE(log.lines.front().contains(u'\n'));
}

TEST(SettingsFile, ItsPlaceFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The environment belongs to the whole process, so the guard puts the value back however the
    // test ends, and later tests do not look into a deleted scratch folder.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });
    const PKWScratchDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.root()));
    EXPECT_EQ(PKWSettingsFilePath(), dir.root() + QStringLiteral("/peekwell/peekwell.conf"));
}

TEST(SettingsFile, TheMadeFileHoldsEveryKeysDefaultCommentedOut)
{
    const PKWScratchDir dir;
    // Neither config nor config/peekwell exists yet, so making the file includes making its
    // folders.
    const QString path = dir.path(QStringLiteral("config/peekwell/peekwell.conf"));
    ASSERT_TRUE(PKWCreateSettingsFile(path));
    QFile made(path);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray text = made.readAll();
    EXPECT_EQ(text, PKWSettingsFileTemplate());

    // As made, nothing is set; with every "#" before a key taken away, each default is.
    PKWRecordingLog log;
    // The same log serves this read and the one of the edited file, so the check for no lines
    // further down covers both.
    EXPECT_EQ(describe(PKWReadSettingsFile(path, log)), describe(PKWSettings()));
    QByteArray uncommented;
    int keys = 0;
    for (const QByteArray &line : text.split('\n')) {
        // A key's line begins with "#" and has an "=". Explanatory comments must do without "=",
        // or they would be uncommented as well and counted as keys.
        const bool isKey = line.startsWith('#') && line.contains('=');
        keys += isKey ? 1 : 0;
        uncommented += (isKey ? line.mid(1) : line) + '\n';
    }
    // A new setting has to raise this count and join the list of keys below.
    EXPECT_EQ(keys, 5);
    const QString edited = dir.write(QStringLiteral("edited.conf"), uncommented);
    const PKWSettings read = PKWReadSettingsFile(edited, log);
    // The template writes its defaults as text, apart from those in PKWSettings. Reading them back
    // catches the two drifting apart, and a default outside its own permitted range.
    EXPECT_EQ(describe(read), describe(PKWSettings()));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
    for (const char *key :
         {kPKWSettingTextMaxWidth, kPKWSettingTextMaxHeight, kPKWSettingTextFontSize,
          kPKWSettingImageLongestSide, kPKWSettingShowNotices}) {
        // For "Text/MaxWidth" the slash is at 4, so the name starts at 5 and is "MaxWidth". The
        // text must then have "#MaxWidth=" at the start of a line, with no space after the "#".
        const QByteArray name = QByteArray(key).mid(QByteArray(key).indexOf('/') + 1);
        EXPECT_TRUE(text.contains("\n#" + name + '=')) << key;
    }
}

TEST(SettingsFile, AFileThereAlreadyIsLeftAsItIs)
{
    const PKWScratchDir dir;
    const QString path = dir.write(QStringLiteral("peekwell.conf"), "[Text]\nMaxWidth=700\n");
    // A file already there counts as success, so the result does not tell whether one was made.
    ASSERT_TRUE(PKWCreateSettingsFile(path));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[Text]\nMaxWidth=700\n"));

    // A folder in the file's place cannot become the file.
    const QString folder = dir.path(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(PKWCreateSettingsFile(folder));
}

}  // namespace
