// SPDX-License-Identifier: MIT
// The selection read and the selection set against each file manager Debian packages, in one
// private desktop session, driven by one table of cases: a window opened on a folder, nothing
// selected, the file manager's own selection of everything (the first in the view's order),
// every kind of name set and read back, and the neighbours in turn as folder stepping sets them,
// in each of the file manager's views. A file manager that is not installed is skipped.
#include "PrivateSession.h"
#include "SessionEnvironment.h"

#include "platform/linux/AtspiFileManager.h"
#include "platform/linux/X11Windows.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr int kAppStartMilliseconds = 20000;

PKWPrivateSession *gSession = nullptr;
QString gSessionError;

const ::testing::Environment *const kSession = ::testing::AddGlobalTestEnvironment(
    new PKWSessionEnvironment(gSession, gSessionError, {"xdotool"}));

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A view of the file manager: the keys that switch to it, and whether it exposes its items.
struct View {
    const char *keys;
    const char *name;
    bool exposesItems;
};

struct FileManager {
    const char *name;
    const char *program;
    QStringList arguments;      // before the folder
    QStringList environment;    // added to the session's
    std::vector<View> views;    // the first is the one every other case runs in
    const char *selectAllKeys;  // the file manager's own select-all
    // Why the first of several selected is not read right, when it is not.
    const char *severalNotRead = nullptr;
    // A settings file written into the session's configuration folder before the start, and
    // removed after the end.
    const char *configFile = nullptr;
    const char *configText = nullptr;
    // The keyboard focus is put in the view with a click on its blank bottom-right corner
    // before the file manager's select-all.
    bool clickViewBeforeSelectAll = false;
};

// Names every file manager is tried with, in the order they sort.
const char *const kNames[] = {
    "a folder",  "back\\slash.txt", "both \"\\ mixed", "line\nfeed.txt",
    "plain.txt", "quote\"d.txt",    "with blank.txt",  "日本語の名前.txt",
};

void PrintTo(const FileManager &fileManager, std::ostream *out)
{
    *out << fileManager.name;
}

const std::vector<FileManager> &fileManagers()
{
    const std::vector<View> dolphinViews = {
        {"ctrl+1", "icons", true}, {"ctrl+2", "compact", true}, {"ctrl+3", "details", true}};
    // Where the folder is read from does not change with the view: one is enough.
    const std::vector<View> dolphinIconView = {dolphinViews.front()};
    static const std::vector<FileManager> table = {
        {"Thunar",
         "thunar",
         {},
         {},
         // Thunar 4.18's icon and compact views expose no items on the bus.
         {{"ctrl+2", "details", true}, {"ctrl+1", "icons", false}, {"ctrl+3", "compact", false}},
         "ctrl+a"},
        {"Nemo",
         "nemo",
         {QStringLiteral("--no-desktop")},
         {},
         {{"ctrl+2", "list", true}, {"ctrl+1", "icons", true}, {"ctrl+3", "compact", true}},
         "ctrl+a"},
        // GTK 2: the accessibility bridge loads only through GTK_MODULES.
        {"PCManFM",
         "pcmanfm",
         {},
         {QStringLiteral("GTK_MODULES=gail:atk-bridge")},
         {{"ctrl+4", "details", true},
          {"ctrl+1", "icons", true},
          {"ctrl+3", "compact", true},
          {"ctrl+2", "thumbnails", true}},
         "ctrl+a"},
        {"PCManFMQt",
         "pcmanfm-qt",
         {},
         {},
         {{"ctrl+4", "details", true},
          {"ctrl+1", "icons", true},
          {"ctrl+3", "compact", true},
          {"ctrl+2", "thumbnails", true}},
         "ctrl+a",
         "Qt 5's table interface lists the selected rows of a select-all out of the view's order "
         "or not at all"},
        // GTK 4. Its freshly opened window has the keyboard focus in none of its widgets, where
        // Ctrl+A selects nothing.
        {"Nautilus",
         "nautilus",
         {QStringLiteral("--new-window")},
         {},
         {{"ctrl+2", "grid", true}, {"ctrl+1", "list", true}},
         "ctrl+a",
         nullptr,
         nullptr,
         nullptr,
         true},
        // A new window of its own: a Dolphin already running would take the folder and exit.
        // Its location bar names the folder from the place it lies in ("Home").
        {"Dolphin", "dolphin", {QStringLiteral("--new-window")}, {}, dolphinViews, "ctrl+a"},
        // The place under its translated name ("Persönlicher Ordner").
        {"DolphinGerman",
         "dolphin",
         {QStringLiteral("--new-window")},
         {QStringLiteral("LANGUAGE=de")},
         dolphinViews,
         "ctrl+a"},
        // The settings that name the whole path: in the title, in the location bar.
        {"DolphinFullPathInTitle",
         "dolphin",
         {QStringLiteral("--new-window")},
         {},
         dolphinIconView,
         "ctrl+a",
         nullptr,
         "dolphinrc",
         "[General]\nShowFullPathInTitlebar=true\n"},
        {"DolphinFullPathInLocationBar",
         "dolphin",
         {QStringLiteral("--new-window")},
         {},
         dolphinIconView,
         "ctrl+a",
         nullptr,
         "dolphinrc",
         "[General]\nShowFullPath=true\n"},
        {"DolphinEditableLocation",
         "dolphin",
         {QStringLiteral("--new-window")},
         {},
         dolphinIconView,
         "ctrl+a",
         nullptr,
         "dolphinrc",
         "[General]\nEditableUrl=true\n"},
    };
    return table;
}

class FileManagerCases : public ::testing::TestWithParam<FileManager> {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled({"xdotool"})) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core, openbox and xdotool are needed";
        }
        if (QStandardPaths::findExecutable(text(GetParam().program)).isEmpty()) {
            GTEST_SKIP() << GetParam().program << " is not installed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        _atspi = std::make_unique<PKWAtspiFileManager>();
        _folder = gSession->home() + u'/' + text(GetParam().program);
        QDir().mkpath(_folder);
        for (const char *name : kNames) {
            const QString path = _folder + u'/' + text(name);
            if (text(name) == QStringLiteral("a folder")) {
                QDir().mkpath(path);
            } else {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
                file.write("text\n");
            }
        }
        if (GetParam().configFile) {
            const QString config =
                qEnvironmentVariable("XDG_CONFIG_HOME") + u'/' + text(GetParam().configFile);
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                << config.toStdString();
            file.write(GetParam().configText);
        }
        _pid =
            gSession->launch(text(GetParam().program), GetParam().arguments + QStringList{_folder},
                             GetParam().environment);
        ASSERT_NE(_pid, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return frontWindow() != XCB_NONE; },
                                                 kAppStartMilliseconds))
            << GetParam().name << " opened no window";
        ASSERT_TRUE(switchView(GetParam().views.front()));
    }
    void TearDown() override
    {
        if (_pid != 0 && gSession) {
            gSession->end(_pid);
        }
        if (GetParam().configFile) {
            QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + u'/' +
                          text(GetParam().configFile));
        }
    }

    std::optional<QString> readSelection() { return _atspi->selectionPath(); }
    void setSelection(const QString &path) { (void)_atspi->selectPath(path); }
    bool waitForAnswer(const std::optional<QString> &answer, int timeout)
    {
        return PKWPrivateSession::waitUntil([&] { return readSelection() == answer; }, timeout);
    }
    QString expected(const char *name) const
    {
        const QString path = _folder + u'/' + text(name);
        return QFileInfo(path).isDir() ? path + u'/' : path;
    }
    static std::string shown(const std::optional<QString> &answer)
    {
        return answer ? '"' + answer->toStdString() + '"' : std::string("(nothing)");
    }

    // The topmost window of the file manager's process.
    xcb_window_t frontWindow()
    {
        PKWX11Windows windows;
        for (const xcb_window_t window : windows.stackingTopDown()) {
            if (windows.info(window).pid == _pid) {
                return window;
            }
        }
        return XCB_NONE;
    }
    // Makes the file manager's window active.
    bool activate()
    {
        const xcb_window_t window = frontWindow();
        PKWX11Windows windows;
        return window != XCB_NONE &&
               gSession->run(QStringLiteral("xdotool"),
                             {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                              QString::number(window)}) &&
               PKWPrivateSession::waitUntil([&] { return windows.activeWindow() == window; }, 5000);
    }
    // Types keys into the file manager's window, made active first.
    bool key(const char *keys)
    {
        return activate() &&
               gSession->run(QStringLiteral("xdotool"), {QStringLiteral("key"), text(keys)});
    }
    // Clicks the window's bottom-right corner, inside the view, below and beside its items.
    bool clickViewCorner()
    {
        const xcb_window_t window = frontWindow();
        PKWX11Windows windows;
        const std::optional<QRect> area =
            window != XCB_NONE ? windows.geometry(window) : std::nullopt;
        return area && activate() &&
               gSession->run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(area->right() - 40),
                              QString::number(area->bottom() - 30), QStringLiteral("click"),
                              QStringLiteral("1")});
    }
    // Switches to a view and waits until the window answers in it (the empty text or a path).
    bool switchView(const View &view)
    {
        if (!key(view.keys)) {
            return false;
        }
        // Let the old view go before asking the new one.
        (void)PKWPrivateSession::waitUntil([] { return false; }, 1000);
        return PKWPrivateSession::waitUntil([&] { return readSelection().has_value(); },
                                            kAppStartMilliseconds);
    }

    std::unique_ptr<PKWAtspiFileManager> _atspi;
    QString _folder;
    qint64 _pid = 0;
};

TEST_P(FileManagerCases, NothingSelectedThenItsOwnSelectionOfEverything)
{
    EXPECT_TRUE(waitForAnswer(QString(), 10000)) << shown(readSelection());
    if (GetParam().severalNotRead) {
        GTEST_SKIP() << GetParam().severalNotRead;
    }
    // A window that answers may still be filling its view (Nautilus on its first start in a
    // session): a select-all before the items are there selects nothing. The view is ready
    // once one of its items can be selected and read back.
    const QString last = expected(kNames[std::size(kNames) - 1]);
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            setSelection(last);
            return readSelection() == last;
        },
        kAppStartMilliseconds))
        << "the view never listed " << last.toStdString() << ": " << shown(readSelection());
    if (GetParam().clickViewBeforeSelectAll) {
        ASSERT_TRUE(clickViewCorner());
    }
    ASSERT_TRUE(key(GetParam().selectAllKeys));
    // Folders first: the first in the view's order is the folder.
    EXPECT_TRUE(waitForAnswer(expected("a folder"), 5000)) << shown(readSelection());
}

TEST_P(FileManagerCases, SetsAndReadsEveryNameInEveryView)
{
    for (const View &view : GetParam().views) {
        SCOPED_TRACE(view.name);
        ASSERT_TRUE(switchView(view));
        if (!view.exposesItems) {
            // Only the file manager's own selection of one item is known (its status bar says
            // which); nothing can be selected from here, and several read as nothing usable.
            ASSERT_TRUE(key("Home"));
            EXPECT_TRUE(waitForAnswer(expected("a folder"), 5000)) << shown(readSelection());
            setSelection(expected("plain.txt"));
            EXPECT_EQ(shown(readSelection()), shown(expected("a folder")));
            ASSERT_TRUE(key(GetParam().selectAllKeys));
            EXPECT_TRUE(waitForAnswer(QString(), 5000)) << shown(readSelection());
            continue;
        }
        for (const char *name : kNames) {
            setSelection(expected(name));
            EXPECT_EQ(shown(readSelection()), shown(expected(name)));
        }
    }
    ASSERT_TRUE(switchView(GetParam().views.front()));
}

TEST_P(FileManagerCases, SteppingRightAndLeftFollowsInTheFileManager)
{
    // Folder stepping sets each neighbour in turn; each read answers the one just set.
    const std::size_t count = std::size(kNames);
    for (std::size_t i = 0; i < count; ++i) {
        setSelection(expected(kNames[i]));
        ASSERT_EQ(shown(readSelection()), shown(expected(kNames[i]))) << "right";
    }
    for (std::size_t i = count; i-- > 0;) {
        setSelection(expected(kNames[i]));
        ASSERT_EQ(shown(readSelection()), shown(expected(kNames[i]))) << "left";
    }
    // A file that is not there changes nothing.
    setSelection(_folder + QStringLiteral("/missing.txt"));
    EXPECT_EQ(shown(readSelection()), shown(expected(kNames[0])));
}

INSTANTIATE_TEST_SUITE_P(Debian, FileManagerCases, ::testing::ValuesIn(fileManagers()),
                         [](const ::testing::TestParamInfo<FileManager> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
