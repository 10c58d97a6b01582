// SPDX-License-Identifier: MIT
// The file manager's selection read and set against running file managers, in a private desktop
// session: the stand-in file manager (tests/tools/finder-standin) first, then Caja when it is
// installed.
#include "PrivateSession.h"
#include "SessionEnvironment.h"

#include "platform/FrontApplication.h"
#include "platform/linux/AtspiFileManager.h"
#include "platform/linux/DesktopFileManager.h"
#include "platform/linux/FileManagerIdentity.h"
#include "platform/linux/X11ProcessList.h"
#include "platform/linux/X11Windows.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

constexpr int kAppStartMilliseconds = 20000;

PKWPrivateSession *gSession = nullptr;
QString gSessionError;

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new PKWSessionEnvironment(gSession, gSessionError));

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The names every file manager is tried with; the folder's answer ends in "/".
const char *const kNames[] = {
    "plain.txt",       "with blank.txt", "quote\"d.txt",     "back\\slash.txt",
    "both \"\\ mixed", "line\nfeed.txt", "日本語の名前.txt", "a folder",
};

void writeFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("text\n");
}

// The folders of the tests, in the session's home: names, several, and 2 000 files.
struct Folders {
    QString names;
    QString several;
    QString big;
};

Folders makeFolders(const QString &under)
{
    Folders folders{under + QStringLiteral("/names"), under + QStringLiteral("/several"),
                    under + QStringLiteral("/big")};
    QDir().mkpath(folders.names);
    for (const char *name : kNames) {
        const QString path = folders.names + u'/' + text(name);
        if (text(name) == QStringLiteral("a folder")) {
            QDir().mkpath(path);
        } else {
            writeFile(path);
        }
    }
    QDir().mkpath(folders.several);
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
        writeFile(folders.several + u'/' + text(name));
    }
    // Listed before the files by file managers that put folders first.
    QDir().mkpath(folders.several + QStringLiteral("/zed folder"));
    QDir().mkpath(folders.big);
    for (int i = 0; i < 2000; ++i) {
        writeFile(folders.big + QStringLiteral("/file-%1.txt").arg(i, 4, 10, QChar(u'0')));
    }
    return folders;
}

QString expectedAnswer(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    return QFileInfo(path).isDir() ? path + u'/' : path;
}

class SelectionAgainstFileManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled()) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core and openbox are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        _atspi = std::make_unique<PKWAtspiFileManager>();
    }

    std::optional<QString> readSelection() { return _atspi->selectionPath(); }

    void setSelection(const QString &path)
    {
        // Whether the file manager took it shows in the reads that follow.
        (void)_atspi->selectPath(path);
    }

    // Waits until the front file manager window reads with this answer.
    bool waitForAnswer(const std::optional<QString> &answer, int timeout = kAppStartMilliseconds)
    {
        return PKWPrivateSession::waitUntil([&] { return readSelection() == answer; }, timeout);
    }

    static int windowsOf(qint64 pid)
    {
        PKWX11Windows windows;
        int count = 0;
        for (const xcb_window_t window : windows.stackingTopDown()) {
            count += windows.info(window).pid == pid ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<PKWAtspiFileManager> _atspi;
};

class StandInFileManager : public SelectionAgainstFileManager {
protected:
    void SetUp() override
    {
        SelectionAgainstFileManager::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        static const Folders folders = makeFolders(gSession->home() + QStringLiteral("/standin"));
        _folders = folders;
        _pid = gSession->launch(qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), {_folders.names});
        ASSERT_NE(_pid, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return control("Folder").isValid(); },
                                                 kAppStartMilliseconds));
        ASSERT_TRUE(waitForAnswer(QString()))
            << "the stand-in never answered on the accessibility bus";
    }
    void TearDown() override
    {
        if (_pid != 0) {
            gSession->end(_pid);
        }
    }

    QVariant control(const char *method, const QVariantList &arguments = {})
    {
        QDBusInterface standIn(QStringLiteral("org.peekwell.FinderStandIn"),
                               QStringLiteral("/StandIn"),
                               QStringLiteral("org.peekwell.FinderStandIn"));
        const QDBusMessage reply =
            standIn.callWithArgumentList(QDBus::Block, text(method), arguments);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().front()
                   : QVariant();
    }

    Folders _folders;
    qint64 _pid = 0;
};

TEST_F(StandInFileManager, ReadsNothingSeveralAndEveryKindOfName)
{
    EXPECT_EQ(readSelection(), QString());  // nothing selected: the empty text, not nothing
    // The port makes both nothing.
    EXPECT_EQ(PKWDesktopFileManager(/*processes=*/nullptr).selectedPath(), std::nullopt);
    for (const char *name : kNames) {
        ASSERT_TRUE(control("Select", {QStringList{text(name)}}).toBool()) << name;
        EXPECT_EQ(readSelection(), expectedAnswer(_folders.names, text(name))) << name;
    }
    // Several: the first in the view's order, not the first selected.
    ASSERT_TRUE(
        control("Select", {QStringList{text("日本語の名前.txt"), text("plain.txt")}}).toBool());
    EXPECT_EQ(readSelection(), expectedAnswer(_folders.names, text("plain.txt")));
    ASSERT_TRUE(control("Select", {QStringList{}}).toBool());
    EXPECT_EQ(readSelection(), QString());
}

TEST_F(StandInFileManager, SetsTheSelectionInTheSameWindow)
{
    for (const char *name : kNames) {
        setSelection(expectedAnswer(_folders.names, text(name)));
        EXPECT_EQ(control("SelectedNames").toStringList(), QStringList{text(name)}) << name;
        EXPECT_EQ(readSelection(), expectedAnswer(_folders.names, text(name))) << name;
    }
    // From several selected to one.
    ASSERT_TRUE(
        control("Select", {QStringList{text("plain.txt"), text("with blank.txt")}}).toBool());
    setSelection(_folders.names + QStringLiteral("/quote\"d.txt"));
    EXPECT_EQ(control("SelectedNames").toStringList(), QStringList{text("quote\"d.txt")});
    // A file that is not there changes nothing.
    setSelection(_folders.names + QStringLiteral("/missing.txt"));
    EXPECT_EQ(control("SelectedNames").toStringList(), QStringList{text("quote\"d.txt")});
    EXPECT_EQ(control("ShowItemsCalls").toInt(), 0);
    EXPECT_EQ(windowsOf(_pid), 1);
}

TEST_F(StandInFileManager, AnotherFolderGoesThroughShowItemsInTheSameWindow)
{
    setSelection(_folders.several + QStringLiteral("/two.txt"));
    EXPECT_EQ(control("ShowItemsCalls").toInt(), 1);
    EXPECT_EQ(control("Folder").toString(), _folders.several);
    EXPECT_EQ(control("SelectedNames").toStringList(), QStringList{QStringLiteral("two.txt")});
    EXPECT_EQ(windowsOf(_pid), 1);
}

TEST_F(StandInFileManager, TwoThousandFiles)
{
    ASSERT_TRUE(control("Open", {_folders.big}).toBool());
    ASSERT_TRUE(waitForAnswer(QString(), 5000));
    ASSERT_TRUE(control("Select", {QStringList{QStringLiteral("file-1999.txt")}}).toBool());
    EXPECT_EQ(readSelection(), _folders.big + QStringLiteral("/file-1999.txt"));
    setSelection(_folders.big + QStringLiteral("/file-0007.txt"));
    EXPECT_EQ(control("SelectedNames").toStringList(),
              QStringList{QStringLiteral("file-0007.txt")});
    setSelection(_folders.big + QStringLiteral("/file-0008.txt"));
    EXPECT_EQ(readSelection(), _folders.big + QStringLiteral("/file-0008.txt"));
}

TEST_F(StandInFileManager, FolderFromTheLocationEntryWhenTheTitleHasOnlyTheName)
{
    gSession->end(_pid);
    _pid = gSession->launch(qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"),
                            {QStringLiteral("--name-title"), _folders.several});
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return control("Folder").toString() == _folders.several; }, kAppStartMilliseconds));
    ASSERT_TRUE(waitForAnswer(QString()));
    ASSERT_TRUE(control("Select", {QStringList{QStringLiteral("three.txt")}}).toBool());
    EXPECT_EQ(readSelection(), _folders.several + QStringLiteral("/three.txt"));
}

// Whether the front application is a file manager, as the agent asks it.
bool fileManagerInFront()
{
    const std::optional<PKWFrontApplication> front = PKWSystemFrontApplication().frontApplication();
    return front && front->isFileManager;
}

TEST_F(StandInFileManager, FileManagerIdentityForFileManagersOnly)
{
    const std::unique_ptr<PKWProcessList> processes = PKWMakeX11ProcessList();
    ASSERT_TRUE(processes->bringToFront(static_cast<std::uint32_t>(_pid)));
    ASSERT_TRUE(PKWPrivateSession::waitUntil(fileManagerInFront, 5000));

    // The program itself, as a viewer, is some other application.
    const QString textFile = gSession->home() + QStringLiteral("/note.txt");
    writeFile(textFile);
    const qint64 viewer = gSession->launch(qEnvironmentVariable("PEEKWELL_BINARY"), {textFile});
    ASSERT_NE(viewer, 0);
    ASSERT_TRUE(
        PKWPrivateSession::waitUntil([&] { return windowsOf(viewer) > 0; }, kAppStartMilliseconds));
    ASSERT_TRUE(processes->bringToFront(static_cast<std::uint32_t>(viewer)));
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [] {
            const std::optional<PKWFrontApplication> front =
                PKWSystemFrontApplication().frontApplication();
            return front && !front->name.isEmpty() && !front->isFileManager;
        },
        5000));
    EXPECT_EQ(processes->nameOf(static_cast<std::uint32_t>(viewer)), QStringLiteral("peekwell"));
    // The selection is still read from the file manager's window, which is no longer active.
    ASSERT_TRUE(control("Select", {QStringList{QStringLiteral("plain.txt")}}).toBool());
    EXPECT_EQ(readSelection(), _folders.names + QStringLiteral("/plain.txt"));
    gSession->end(viewer);
}

// Caja, a real file manager: one process for the suite, windows opened by its own client
// (caja FOLDER, caja --select PATH) and keys typed through XTEST.
class CajaFileManager : public SelectionAgainstFileManager {
protected:
    void SetUp() override
    {
        SelectionAgainstFileManager::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("caja")).isEmpty()) {
            GTEST_SKIP() << "caja is not installed";
        }
        static const Folders folders = makeFolders(gSession->home() + QStringLiteral("/caja"));
        _folders = folders;
        if (sPid == 0) {
            sPid = gSession->launch(
                QStringLiteral("caja"),
                {QStringLiteral("--no-desktop"), QStringLiteral("--browser"), gSession->home()});
            ASSERT_NE(sPid, 0);
            ASSERT_TRUE(waitForAnswer(QString())) << "Caja never answered on the accessibility bus";
        }
    }
    static void TearDownTestSuite()
    {
        if (sPid != 0 && gSession) {
            gSession->end(sPid);
        }
        sPid = 0;
    }

    // Caja's own ways to show a folder and to select an item, each in a new window; true once
    // that window is the front one (Caja titles its windows with the folder's name).
    bool open(const QString &folder)
    {
        return gSession->run(QStringLiteral("caja"), {QStringLiteral("--no-desktop"), folder}) &&
               frontWindowShows(folder);
    }
    bool select(const QString &path)
    {
        return gSession->run(QStringLiteral("caja"),
                             {QStringLiteral("--no-desktop"), QStringLiteral("--select"), path}) &&
               frontWindowShows(QFileInfo(QDir::cleanPath(path)).absolutePath());
    }
    static bool frontWindowShows(const QString &folder)
    {
        const QString title = QFileInfo(folder).fileName();
        return PKWPrivateSession::waitUntil(
            [&] {
                PKWX11Windows windows;
                const std::vector<xcb_window_t> stack = windows.stackingTopDown();
                return !stack.empty() && windows.info(stack.front()).title == title;
            },
            20000);
    }
    // Types keys into the front window, made active first: keys go where the focus is.
    bool key(const char *keys)
    {
        PKWX11Windows windows;
        const std::vector<xcb_window_t> stack = windows.stackingTopDown();
        if (stack.empty()) {
            return false;
        }
        const QString window = QString::number(stack.front());
        return gSession->run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                                         QStringLiteral("--sync"), window}) &&
               PKWPrivateSession::waitUntil([&] { return windows.activeWindow() == stack.front(); },
                                            5000) &&
               gSession->run(QStringLiteral("xdotool"), {QStringLiteral("key"), text(keys)});
    }

    Folders _folders;
    static qint64 sPid;
};

qint64 CajaFileManager::sPid = 0;

TEST_F(CajaFileManager, ReadsWhatCajaSelected)
{
    for (const char *name : kNames) {
        const QString expected = expectedAnswer(_folders.names, text(name));
        ASSERT_TRUE(select(expected)) << name;
        EXPECT_TRUE(waitForAnswer(expected, 10000))
            << name << ": read "
            << readSelection().value_or(QStringLiteral("(nothing)")).toStdString();
    }
}

TEST_F(CajaFileManager, NothingSelectedThenSeveralInTheViewsOrder)
{
    ASSERT_TRUE(open(_folders.several));
    ASSERT_TRUE(waitForAnswer(QString(), 10000));
    // Caja lists folders first: the first of the view is not the first by name. A select-all
    // typed while the freshly opened view is still taking the focus can be lost: type it again.
    const QString first = _folders.several + QStringLiteral("/zed folder/");
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
        ASSERT_TRUE(key("ctrl+a"));
        selected = waitForAnswer(first, 5000);
    }
    EXPECT_TRUE(selected) << readSelection().value_or(QStringLiteral("(nothing)")).toStdString();
}

TEST_F(CajaFileManager, SetsTheSelectionInEveryViewWithoutOpeningAWindow)
{
    ASSERT_TRUE(open(_folders.names));
    ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return readSelection().has_value(); }, 10000));
    const int windows = windowsOf(sPid);
    // Icon, list and compact views.
    QString previous;
    for (const char *view : {"ctrl+1", "ctrl+2", "ctrl+3"}) {
        ASSERT_TRUE(key(view));
        // Caja 1.26 crashes when its icon view is asked for its selection while that view is
        // being destroyed (a view switch in progress): let the switch finish first.
        (void)PKWPrivateSession::waitUntil([] { return false; }, 1000);
        // The new view has taken over the selection once it reads so.
        ASSERT_TRUE(previous.isEmpty() || waitForAnswer(previous, 5000)) << view;
        for (const char *name : kNames) {
            const QString expected = expectedAnswer(_folders.names, text(name));
            setSelection(expected);
            EXPECT_EQ(readSelection(), expected) << view << " " << name;
            previous = expected;
        }
    }
    EXPECT_EQ(windowsOf(sPid), windows);
    ASSERT_TRUE(key("ctrl+1"));
}

TEST_F(CajaFileManager, FollowsTheWindowIntoAnotherFolder)
{
    ASSERT_TRUE(select(_folders.several + QStringLiteral("/two.txt")));
    ASSERT_TRUE(waitForAnswer(_folders.several + QStringLiteral("/two.txt"), 10000))
        << readSelection().value_or(QStringLiteral("(nothing)")).toStdString();
    // Up to the parent in the same window: the reader finds the new folder there.
    ASSERT_TRUE(key("alt+Up"));
    ASSERT_TRUE(frontWindowShows(QFileInfo(_folders.several).absolutePath()));
    (void)PKWPrivateSession::waitUntil([] { return false; }, 1000);
    const QString folder = _folders.several + u'/';
    setSelection(folder);
    EXPECT_TRUE(waitForAnswer(folder, 5000))
        << readSelection().value_or(QStringLiteral("(nothing)")).toStdString();
}

TEST_F(CajaFileManager, TwoThousandFiles)
{
    // Caja's own selection comes once the folder is loaded.
    const QString chosen = _folders.big + QStringLiteral("/file-0042.txt");
    ASSERT_TRUE(select(chosen));
    ASSERT_TRUE(waitForAnswer(chosen, 20000));
    const QString far = _folders.big + QStringLiteral("/file-1500.txt");
    setSelection(far);
    EXPECT_EQ(readSelection(), far);
    const QString next = _folders.big + QStringLiteral("/file-1501.txt");
    setSelection(next);
    EXPECT_EQ(readSelection(), next);
}

TEST_F(CajaFileManager, IsAFileManager)
{
    const std::unique_ptr<PKWProcessList> processes = PKWMakeX11ProcessList();
    const std::optional<QString> name = processes->nameOf(static_cast<std::uint32_t>(sPid));
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(PKWIsKnownFileManager(*name)) << name->toStdString();
    ASSERT_TRUE(processes->bringToFront(static_cast<std::uint32_t>(sPid)));
    EXPECT_TRUE(PKWPrivateSession::waitUntil(fileManagerInFront, 5000));
}

}  // namespace
