// SPDX-License-Identifier: MIT
// Desktop entries: their commands, and the default entry for a type (the default file
// manager's among them).
#include "platform/linux/DesktopEntry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

// Each row is parsed on its own. A null command means nothing can be started, which the comparison
// keeps distinct from an empty argument list.
TEST(DesktopExecTest, QuotingAndFieldCodes)
{
    struct Case {
        QString exec;
        std::optional<QStringList> command;
    };
    const Case cases[] = {
        {"caja --no-desktop %U", QStringList{"caja", "--no-desktop"}},
        {"thunar %F", QStringList{"thunar"}},
        {"\"/opt/File Manager/fm\" --name=%c %i", QStringList{"/opt/File Manager/fm", "--name="}},
        {"fm \"a \\\"quoted\\\" \\\\ word\"", QStringList{"fm", "a \"quoted\" \\ word"}},
        {"fm 100%%", QStringList{"fm", "100%"}},
        {"  fm   -x  ", QStringList{"fm", "-x"}},
        {"fm \"unterminated", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWCommandFromDesktopExec(c.exec), c.command) << c.exec.toStdString();
    }
}

// A private set of XDG folders for one test, restored afterwards.
class XdgFolders {
public:
    XdgFolders()
    {
        // The flag is kept beside the value because qgetenv answers an empty array both for an
        // unset variable and for one set to nothing. This must run before the qputenv calls below.
        for (const char *name : kVariables) {
            _saved.append(qgetenv(name));
            _wasSet.append(qEnvironmentVariableIsSet(name));
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path("config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.path("etc-xdg")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path("data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path("share")));
        // The first name, in lower case, gives the file name test-mimeapps.list that a test below
        // writes.
        qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
        for (const char *sub : {"config", "etc-xdg", "data/applications", "share/applications"}) {
            QDir(dir.root()).mkpath(QString::fromLatin1(sub));
        }
    }
    ~XdgFolders()
    {
        // Index i must mean the same variable in all three lists, so the count here has to follow
        // the size of kVariables. The scratch folder is a member and is destroyed only after this
        // body, when the variables no longer point into it.
        for (int i = 0; i < 5; ++i) {
            if (_wasSet[i]) {
                qputenv(kVariables[i], _saved[i]);
            } else {
                qunsetenv(kVariables[i]);
            }
        }
    }
    QString entry(const QString &folder, const QString &id, const QString &body)
    {
        return dir.write(folder + u'/' + id, body.toUtf8());
    }

    PKWScratchDir dir;

private:
    static constexpr const char *kVariables[5] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                  "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                                  "XDG_CURRENT_DESKTOP"};
    QList<QByteArray> _saved;
    QList<bool> _wasSet;
};

// The text ends with a newline so that a caller can append further keys to the same group, as the
// Hidden=true case does.
QString fileManagerEntry(const QString &exec)
{
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=FM\nCategories=System;FileManager;\n"
               "Exec=") +
           exec + u'\n';
}

// The steps build on each other: files written earlier stay in place, so each new answer shows the
// newer source winning over those still present.
TEST(DefaultFileManagerTest, MimeappsListsInOrderThenTheCache)
{
    XdgFolders xdg;
    const QString inode = QStringLiteral("inode/directory");
    const QString category = QStringLiteral("FileManager");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType(inode, category), std::nullopt);

    // The cache alone: only an entry of the file-manager category counts.
    const QString editor = xdg.entry("share/applications", "editor.desktop",
                                     "[Desktop Entry]\nType=Application\nExec=ed\n");
    const QString cached =
        xdg.entry("share/applications", "cached-fm.desktop", fileManagerEntry("cachedfm"));
    // editor.desktop comes first but has no Categories key, so the lookup must go on to the second
    // id.
    xdg.dir.write("share/applications/mimeinfo.cache",
                  "[MIME Cache]\ninode/directory=editor.desktop;cached-fm.desktop;\n");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType(inode, category), cached);

    // The system's list beats the cache; an entry that is not installed is passed over.
    const QString system =
        xdg.entry("share/applications", "system-fm.desktop", fileManagerEntry("systemfm"));
    xdg.dir.write("share/applications/mimeapps.list",
                  "[Default Applications]\ninode/directory=gone.desktop;system-fm.desktop\n");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType(inode, category), system);

    // The user's list beats the system's, and the desktop's own list beats the user's.
    const QString user = xdg.entry("data/applications", "user-fm.desktop", fileManagerEntry("ufm"));
    xdg.dir.write("config/mimeapps.list",
                  "[Added Associations]\ninode/directory=editor.desktop\n"
                  "[Default Applications]\ninode/directory=user-fm.desktop\n");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType(inode, category), user);
    // This names system-fm again, so the answer changes back from user-fm only if this list is
    // read first. The list lies in the config folder while its entry lies under
    // share/applications, so an id is not tied to the folder of its list.
    xdg.dir.write("config/test-mimeapps.list",
                  "[Default Applications]\ninode/directory=system-fm.desktop\n");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType(inode, category), system);
    (void)editor;
}

TEST(DefaultFileManagerTest, HiddenOrBrokenEntriesStartNothing)
{
    XdgFolders xdg;
    const QString hidden =
        xdg.entry("data/applications", "hidden.desktop", fileManagerEntry("fm") + "Hidden=true\n");
    const QString link = xdg.entry("data/applications", "link.desktop",
                                   "[Desktop Entry]\nType=Link\nURL=file:///\n");
    EXPECT_EQ(PKWCommandOfDesktopEntry(hidden), std::nullopt);
    EXPECT_EQ(PKWCommandOfDesktopEntry(link), std::nullopt);
    EXPECT_EQ(PKWCommandOfDesktopEntry(xdg.dir.path("missing.desktop")), std::nullopt);
    // The file holds \s, the desktop entry escape for a space. It is undone before the command is
    // split, so "fm\sname --x" becomes three words, not two.
    const QString escaped =
        xdg.entry("data/applications", "escaped.desktop", fileManagerEntry("fm\\sname --x"));
    EXPECT_EQ(PKWCommandOfDesktopEntry(escaped), (QStringList{"fm", "name", "--x"}));
    // No cache or other list exists in this test, so once the hidden entry is refused there is
    // nothing to fall back on.
    xdg.dir.write("config/mimeapps.list",
                  "[Default Applications]\ninode/directory=hidden.desktop\n");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType("inode/directory", "FileManager"), std::nullopt);
    // The same file is written again with a second id, so the lookup has to read the new content
    // and pass over the hidden entry to reach it.
    xdg.dir.write("config/mimeapps.list",
                  "[Default Applications]\ninode/directory=hidden.desktop;escaped.desktop\n");
    EXPECT_EQ(PKWDefaultDesktopEntryForMimeType("inode/directory", "FileManager"), escaped);
}

}  // namespace
