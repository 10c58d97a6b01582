// SPDX-License-Identifier: MIT
// The agent's status item and its menu, and the fatal alert.
#include "app/LoginStart.h"
#include "app/Program.h"
#include "app/StatusItem.h"
#include "app/UserSettings.h"
#include "platform/Settings.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"
#include "text/UserText.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Bounds the waits in this file: eventLoopTerminates() gives the loop this long, and the system
// alert's poll stops looking for a box after the same time.
constexpr int kLoopBoundMs = 5000;
// Must not be 0, since eventLoopTerminates() takes 0 for an ordinary termination request.
constexpr int kLoopTimedOut = 77;

// Runs the application's event loop until it ends or the bound passes. Answers true when it
// ended through a termination request (exit status 0) rather than the bound.
bool eventLoopTerminates()
{
    // A local timer dies with this function, so a bound that has not fired cannot end the loop of
    // a later test.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(kLoopTimedOut); });
    // Started before exec(), which blocks; the timeout is delivered by the very loop it may have
    // to end.
    bound.start(kLoopBoundMs);
    return QApplication::exec() == 0;
}

// Answers a fixed version and counts how often it is asked. An answer of nullopt plays a program
// without a version.
class FakeVersion final : public PKWVersionPort {
public:
    explicit FakeVersion(std::optional<QString> answer) : _answer(std::move(answer)) {}
    std::optional<QString> shortVersionString() const override
    {
        ++reads;
        return _answer;
    }
    // Mutable because the port's method is const, yet the tests need the count.
    mutable int reads = 0;

private:
    std::optional<QString> _answer;
};

// Records the calls; the alert turns the event loop for a while, as a modal alert does, and
// notes whether a termination request already ended that loop early.
class RecordingAlert final : public PKWAlertPort {
public:
    void bringProgramToFront() override { calls.append(QStringLiteral("activate")); }
    void showAlert(const QString &title, const QString &message,
                   const QString &defaultButton) override
    {
        calls.append(QStringLiteral("alert"));
        shownTitle = title;
        shownMessage = message;
        shownButton = defaultButton;
        // A nested loop keeps events running while the alert is up. The timer ends it with 1,
        // whereas a termination request ends it with another status, so comparing with 1 tells the
        // two apart.
        QEventLoop modal;
        QTimer::singleShot(100, &modal, [&modal] { modal.exit(1); });
        modalLoopRanItsCourse = modal.exec() == 1;
    }
    QStringList calls;
    QString shownTitle, shownMessage, shownButton;
    bool modalLoopRanItsCourse = false;
};

class StatusItemTest : public ::testing::Test {
protected:
    // The menu reads the user's autostart folder: Qt's test folders stand in for the user's.
    StatusItemTest() { QStandardPaths::setTestModeEnabled(true); }

    // The ports point at the fixture's own log and alert and at the caller's version port. A
    // program made in a test body is destroyed before the fixture, but a version port passed in
    // must be declared before the program so that it outlives it.
    PKWPorts fakePorts(PKWVersionPort &versionPort)
    {
        PKWPorts ports;
        ports.log = &log;
        ports.version = &versionPort;
        ports.alert = &alert;
        return ports;
    }

    PKWRecordingLog log;
    RecordingAlert alert;
    FakeVersion version{QStringLiteral("2.5.1")};
};

// One expected menu line. For a separator the text and the enabled flag are placeholders and are
// not compared.
struct MenuEntry {
    bool separator;
    const char *text;
    bool enabled;
};

// Compares the whole menu with a table by position, so an entry that is added, dropped, moved or
// reworded fails here.
TEST_F(StatusItemTest, MenuHasTheEntriesInOrder)
{
    PKWProgram program(fakePorts(version));
    program.setUpStatusItem();
    const PKWStatusItem *item = program.statusItem();
    // Fatal rather than expected, because the item is dereferenced from here on.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), QStringLiteral("PK"));
    EXPECT_EQ(item->trayIcon().toolTip(),
              PKWText("Peekwell  -  pick a file in the file manager and press Space  /  "
                      "ファイルマネージャでファイルを選んで "
                      "Space"));
    EXPECT_FALSE(item->trayIcon().icon().isNull());
    EXPECT_TRUE(item->trayIcon().isVisible());
    ASSERT_NE(item->menu(), nullptr);
    EXPECT_EQ(item->trayIcon().contextMenu(), item->menu());
    EXPECT_EQ(item->menu()->title(), QStringLiteral("Peekwell"));

    const std::vector<MenuEntry> expected = {
        {false, "Peekwell 2.5.1", false},
        {true, "", false},
        {false,
         "Pick a file in the file manager, then press Space  /  ファイルマネージャで選んで Space",
         false},
        {true, "", false},
        {false, "Start at login  /  ログイン時に起動", true},
        {true, "", false},
        {false, "Settings…  /  設定…", true},
        {false, "Quit Peekwell  /  終了", true},
    };
    const QList<QAction *> actions = item->menu()->actions();
    // The sizes must agree before the loop, which indexes the actions by the table's positions.
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QAction *action = actions[qsizetype(i)];
        const MenuEntry &entry = expected[i];
        EXPECT_EQ(action->isSeparator(), entry.separator) << "entry " << i + 1;
        if (entry.separator) {
            continue;
        }
        EXPECT_EQ(action->text(), PKWText(entry.text)) << "entry " << i + 1;
        EXPECT_EQ(action->isEnabled(), entry.enabled) << "entry " << i + 1;
        // No key equivalent, and no mnemonic hidden in the text either.
        EXPECT_TRUE(action->shortcut().isEmpty()) << "entry " << i + 1;
        EXPECT_TRUE(action->shortcuts().isEmpty()) << "entry " << i + 1;
        // An ampersand in the text would make a mnemonic: "&Quit" would answer Alt+Q. An empty
        // sequence shows that there is none.
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << "entry " << i + 1;
        EXPECT_EQ(action->menu(), nullptr) << "entry " << i + 1;
    }
    EXPECT_TRUE(log.lines.isEmpty());
}

// Finds the entry by its text, not its position, and answers nullptr when there is none. The
// program must have set up its status item first, and the action belongs to the program's menu, so
// it must not be used after the program is gone.
QAction *startAtLoginEntry(const PKWProgram &program)
{
    for (QAction *action : program.statusItem()->menu()->actions()) {
        if (action->text() == PKWText("Start at login  /  ログイン時に起動")) {
            return action;
        }
    }
    return nullptr;
}

// Follows the entry through both directions, first by triggering it, then by changing the file
// behind the menu's back.
TEST_F(StatusItemTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    PKWScratchDir dir;
    const QString folder = dir.path("config/autostart");  // made when first needed
    PKWProgram program(fakePorts(version));
    // Set before the menu is built, so that whatever is read while building it comes from the
    // scratch folder and not from a real autostart entry.
    program.setAutostartFolder(folder);
    program.setUpStatusItem();
    QAction *entry = startAtLoginEntry(program);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_FALSE(entry->isChecked());

    // A second view of the same folder and program path, separate from the one the menu uses. It
    // supplies the path to look at and later changes the entry without the menu.
    const PKWLoginStart loginStart(folder, QCoreApplication::applicationFilePath());
    // Triggering a checkable action flips its tick and then runs its handler, so the tick alone
    // proves little; the file is read back below.
    entry->trigger();
    EXPECT_TRUE(entry->isChecked());
    QFile written(loginStart.entryPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << loginStart.entryPath().toStdString();
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              PKWLoginStart::entryText(QCoreApplication::applicationFilePath()));
    written.close();
    // The validator is optional: where it is not installed this check is skipped and the test
    // still passes on the comparison above.
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {loginStart.entryPath()});
        // Also false when the process could not start, so the exit code is looked at only after a
        // real run.
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }

    entry->trigger();
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(QFile::exists(loginStart.entryPath()));

    // Turned on, then off by the desktop's session settings: the menu reads it as it opens.
    ASSERT_TRUE(loginStart.setEnabled(true));
    // Emitted by hand, as the menu is not really opened. This first reading must turn the tick on,
    // or the later reading as off would show no change.
    emit program.statusItem()->menu()->aboutToShow();
    EXPECT_TRUE(entry->isChecked());
    QFile turnedOff(loginStart.entryPath());
    // Append keeps the entry as it was written and adds the one line, so only that line can
    // account for the tick going away.
    ASSERT_TRUE(turnedOff.open(QIODevice::Append));
    turnedOff.write("Hidden=true\n");
    turnedOff.close();
    emit program.statusItem()->menu()->aboutToShow();
    EXPECT_FALSE(entry->isChecked());
    EXPECT_TRUE(log.lines.isEmpty());
}

// The failure is reported through the log, and the tick goes back to what is on disk.
TEST_F(StatusItemTest, StartAtLoginThatCannotBeWrittenSaysSoAndStaysOff)
{
    PKWScratchDir dir;
    // A regular file cannot have anything below it, so making the autostart folder fails whatever
    // the user's permissions, root included.
    const QString notAFolder = dir.write("config", "a file where the folder would be");
    PKWProgram program(fakePorts(version));
    program.setAutostartFolder(notAFolder + QStringLiteral("/autostart"));
    program.setUpStatusItem();
    QAction *entry = startAtLoginEntry(program);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    // The trigger had already flipped the tick on, so it stays off only if the failed write puts
    // it back.
    EXPECT_FALSE(entry->isChecked());
    // Comparing the whole list requires exactly one line, with the full path of the entry that
    // could not be written.
    EXPECT_EQ(
        log.lines,
        QStringList{PKWText("Peekwell: ログイン時の起動を設定できませんでした: ") + notAFolder +
                    QStringLiteral("/autostart/io.peekwell.Peekwell-agent.desktop")});
}

TEST(LoginStart, TheEntryStartsThisProgramsAgentWhereverItIs)
{
    struct Case {
        const char *program;
        const char *exec;
        const char *tryExec;
    };
    // Exec is quoted when the path needs it and then escaped as a string value; TryExec gets only
    // the second step. For the path /a\b the backslash becomes two inside the quotes and four in
    // the Exec line, but just two in TryExec. A space calls for quotes in Exec and stays bare in
    // TryExec.
    const Case cases[] = {
        {"/usr/bin/peekwell", "Exec=/usr/bin/peekwell --agent", "TryExec=/usr/bin/peekwell"},
        {"/opt/my apps/peekwell", "Exec=\"/opt/my apps/peekwell\" --agent",
         "TryExec=/opt/my apps/peekwell"},
        // Reserved inside the quotes, then a backslash of the string value once more.
        {"/a$b/peek\"well", "Exec=\"/a\\\\$b/peek\\\\\"well\" --agent", "TryExec=/a$b/peek\"well"},
        {"/a\\b", "Exec=\"/a\\\\\\\\b\" --agent", "TryExec=/a\\\\b"},
    };
    for (const Case &c : cases) {
        // Split into lines so that contains() matches a line in full: an Exec line with anything
        // more or less around the expected text fails.
        const QStringList lines =
            PKWLoginStart::entryText(QString::fromUtf8(c.program)).split(QLatin1Char('\n'));
        EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]")) << c.program;
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.exec)))
            << c.program << "\n"
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.tryExec))) << c.program;
    }
}

TEST(LoginStart, AnEntryTurnedOffReadsAsOff)
{
    PKWScratchDir dir;
    const PKWLoginStart loginStart(dir.root(), QStringLiteral("/usr/bin/peekwell"));
    struct Case {
        const char *name;
        const char *text;  // nullptr: no entry
        bool enabled;
    };
    // An existing entry counts as on unless its [Desktop Entry] group says otherwise. The last
    // case has Hidden=true under another group, which must not turn it off.
    const Case cases[] = {
        {"no entry", nullptr, false},
        {"the entry", "[Desktop Entry]\nType=Application\nExec=peekwell --agent\n", true},
        {"hidden", "[Desktop Entry]\nExec=peekwell --agent\nHidden=true\n", false},
        {"hidden with spaces", "[Desktop Entry]\nHidden = true\n", false},
        {"turned off by GNOME's settings", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n",
         false},
        {"hidden in another group only",
         "[Desktop Entry]\nType=Application\n[Desktop Action x]\n"
         "Hidden=true\n",
         true},
    };
    for (const Case &c : cases) {
        // Each case starts without a file; otherwise the case with no entry could find one left by
        // an earlier case.
        QFile::remove(loginStart.entryPath());
        if (c.text) {
            // This name must be the one entryPath() ends in. If they differed, enabled() would
            // find no file and the cases expected to be on would fail.
            dir.write(QStringLiteral("io.peekwell.Peekwell-agent.desktop"), c.text);
        }
        EXPECT_EQ(loginStart.enabled(), c.enabled) << c.name;
    }
}

// Records the files it was asked to open; opens nothing.
class RecordingFileOpener final : public PKWFileOpenerPort {
public:
    bool openFile(const QString &path) override
    {
        opened.append(path);
        // The path is recorded whatever the answer, so a refused opening still shows up in the
        // list.
        return opens;
    }
    QStringList opened;
    bool opens = true;
};

// The status item's Settings entry, with the settings folder in a scratch folder.
class SettingsEntryTest : public StatusItemTest {
protected:
    // Runs after the base fixture's constructor, which has turned Qt's test mode on, and so can
    // turn it off again before any program is made.
    void SetUp() override
    {
        // The scratch configuration folder stands in for the user's here, Qt's test folders
        // not: the settings file's place follows $XDG_CONFIG_HOME.
        QStandardPaths::setTestModeEnabled(false);
        _saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.root()));
        // Spelled out here instead of asked of the program, so the tests also pin the place and
        // name of the settings file.
        _settingsPath = _config.root() + QStringLiteral("/peekwell/peekwell.conf");
    }
    // Runs after a failed assertion as well, so the scratch folder's path does not leak into later
    // tests.
    void TearDown() override { qputenv("XDG_CONFIG_HOME", _saved); }

    // Chooses the menu's Settings entry of a program on these ports.
    void chooseSettings(RecordingFileOpener &opener)
    {
        // The program lives only for this call. Calling the method twice therefore acts like
        // quitting and starting again, with nothing carried over but the files on disk, the opener
        // and the log.
        PKWPorts ports = fakePorts(version);
        ports.fileOpener = &opener;
        PKWProgram program(ports);
        program.setUpStatusItem();
        const QList<QAction *> actions = program.statusItem()->menu()->actions();
        const auto entry = std::find_if(actions.begin(), actions.end(), [](QAction *action) {
            return action->text() == PKWText("Settings…  /  設定…");
        });
        // A fatal failure in a helper returns from the helper only; the calling test goes on and
        // then fails on its own checks.
        ASSERT_NE(entry, actions.end());
        (*entry)->trigger();
    }

    QString readSettingsFile() const
    {
        QFile file(_settingsPath);
        // A file that cannot be opened reads as an empty string, which differs from both contents
        // the tests expect.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    PKWScratchDir _config;
    QByteArray _saved;
    QString _settingsPath;
};

// The first choice creates the file before opening it; the second finds one that exists and must
// leave it alone.
TEST_F(SettingsEntryTest, OpensTheSettingsFileMadeWithTheDefaultsCommentedOut)
{
    RecordingFileOpener opener;
    chooseSettings(opener);
    EXPECT_EQ(opener.opened, QStringList({_settingsPath}));
    EXPECT_EQ(readSettingsFile(), QString::fromUtf8(PKWSettingsFileTemplate()));
    EXPECT_TRUE(log.lines.isEmpty());

    // An edited file is opened as it is, and read at the next start.
    QFile edited(_settingsPath);
    // Truncate drops the template, so the file holds nothing but the edit and any rewriting by the
    // second choice would show.
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("[Text]\nMaxWidth=720\n");
    edited.close();
    chooseSettings(opener);
    EXPECT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(readSettingsFile(), QStringLiteral("[Text]\nMaxWidth=720\n"));
    // Reads the settings afresh through the same XDG_CONFIG_HOME, so the 720 written above must
    // come back as a number.
    EXPECT_EQ(PKWPortsWithUserSettings().settings.textWindowMaximumWidth, 720);
}

TEST_F(SettingsEntryTest, AFileThatCannotBeOpenedOrMadeSaysSo)
{
    RecordingFileOpener opener;
    // The file can still be created here; only the opening is refused, so the one line expected
    // below comes from that.
    opener.opens = false;
    chooseSettings(opener);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines.front(),
              QString::fromUtf8("Peekwell: 設定ファイルを開けませんでした: ") + _settingsPath);

    // A file where the settings folder should be: nothing is made and nothing opened.
    log.lines.clear();
    // Both records add up over the calls of one test and are emptied so that the second half
    // counts from zero.
    opener.opened.clear();
    const PKWScratchDir blocked;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked.root()));
    _settingsPath = blocked.write("peekwell", "not a folder") + QStringLiteral("/peekwell.conf");
    // The opener would now succeed, which leaves the failure to make the file as the only cause of
    // a log line.
    opener.opens = true;
    chooseSettings(opener);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(StatusItemTest, VersionEntryIsReadOnce)
{
    struct Case {
        std::optional<QString> answer;
        const char *entry;
    };
    // Without a version the entry shows a question mark. A version holding %1 must come out
    // unchanged, which it would not if it were itself used as a pattern for arg().
    const Case cases[] = {
        {QStringLiteral("0.1.0"), "Peekwell 0.1.0"},
        {std::nullopt, "Peekwell ?"},
        {QStringLiteral("1.0 %1 %@"), "Peekwell 1.0 %1 %@"},  // filled in, not read as a format
    };
    for (const Case &c : cases) {
        // A fresh port for each case, so its count of reads starts at zero.
        FakeVersion caseVersion(c.answer);
        PKWProgram program(fakePorts(caseVersion));
        program.setUpStatusItem();
        EXPECT_EQ(program.statusItem()->menu()->actions().value(0)->text(), PKWText(c.entry));
        // Exactly one: zero would mean the text came from elsewhere, two that the version is asked
        // for again.
        EXPECT_EQ(caseVersion.reads, 1) << c.entry;
    }
}

TEST_F(StatusItemTest, QuitEndsTheEventLoopAndTheTeardownReleasesTheItemFirst)
{
    PKWScratchDir dir;
    const QString text = dir.write("notes.txt", "hello");
    // Held by pointer so that the test chooses the moment of destruction and can watch it.
    auto program = std::make_unique<PKWProgram>(fakePorts(version));
    // A shown preview gives the controller a window. Without one the window pointer would be null
    // from the start and the order of release could not be seen.
    ASSERT_TRUE(PKWShowAndWait(program->controller(), text, /*keepingPlacement=*/false));
    program->setUpStatusItem();

    // These pointers turn null when their objects are destroyed, so they can be asked after the
    // program is gone.
    QPointer<QSystemTrayIcon> trayIcon = &program->statusItem()->trayIcon();
    QPointer<QMenu> menu = program->statusItem()->menu();
    QPointer<PKWPreviewWindow> window = program->controller().window();
    QAction *quit = menu->actions().last();
    // A zero timer waits for the loop to run. Triggering Quit directly would come before exec(),
    // when there is no loop to end.
    QTimer::singleShot(0, quit, &QAction::trigger);
    EXPECT_TRUE(eventLoopTerminates());

    // The process entry releases the program when the loop has returned.
    bool windowAliveWhenItemWent = false;
    // The handler runs inside program.reset(), at the moment the tray icon dies. A window still
    // alive then proves that the item went first.
    QObject::connect(trayIcon.data(), &QObject::destroyed,
                     [&] { windowAliveWhenItemWent = !window.isNull(); });
    program.reset();
    EXPECT_TRUE(trayIcon.isNull());
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(windowAliveWhenItemWent);
}

TEST_F(StatusItemTest, ViewerHasNoStatusItem)
{
    PKWScratchDir dir;
    const QString text = dir.write("notes.txt", "hello");
    PKWProgram viewer(fakePorts(version));
    viewer.setLaunchFilePath(text);
    // Goes through the real launch path instead of setUpStatusItem(), so it is the launch that
    // decides against an item when a file path is set.
    viewer.applicationDidFinishLaunching();
    ASSERT_TRUE(PKWFinishPreviewWork(viewer.controller()));
    EXPECT_FALSE(viewer.agentMode());
    EXPECT_TRUE(viewer.controller().previewVisible());
    EXPECT_EQ(viewer.statusItem(), nullptr);
    // The version is needed for the menu only, so no read at all confirms that no menu was built.
    EXPECT_EQ(version.reads, 0);
}

// The title icon, asked for the size and pixel ratio of a tray.
TEST(TitleIcon, IsDrawnAtTheDevicePixelsAskedForAndReadsOnDarkAndLight)
{
    const QIcon icon = PKWTitleIcon(QStringLiteral("PK"));
    struct Case {
        int side;
        qreal ratio;
    };
    for (const Case c :
         {Case{16, 1.0}, Case{22, 1.0}, Case{22, 2.0}, Case{24, 1.5}, Case{48, 1.0}}) {
        const QPixmap pixmap = icon.pixmap(QSize(c.side, c.side), c.ratio);
        // The side is in logical pixels and the pixmap in device pixels: 24 at ratio 1.5 gives 36,
        // 22 at 2.0 gives 44.
        const int devicePixels = qRound(c.side * c.ratio);
        ASSERT_EQ(pixmap.size(), QSize(devicePixels, devicePixels)) << c.side << "@" << c.ratio;
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), c.ratio) << c.side << "@" << c.ratio;

        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int light = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Mostly transparent pixels, such as the corners and soft outer edges, take their
                // look from the panel behind and count for neither side.
                if (pixel.alpha() < 200) {
                    continue;
                }
                // Each comparison adds 0 or 1. Lightness from 60 to 200 counts as neither, so
                // blended pixels cannot help either total.
                light += pixel.lightness() > 200;
                dark += pixel.lightness() < 60;
            }
        }
        // A dark badge stands out on a light panel, its light edge and title on a dark one.
        const int area = devicePixels * devicePixels;
        // At 16 pixels the area is 256, so more than 51 pixels must be dark and more than 25
        // light.
        EXPECT_GT(dark, area / 5) << c.side << "@" << c.ratio;
        EXPECT_GT(light, area / 10) << c.side << "@" << c.ratio;

        // The title is drawn inside the badge: its middle row crosses light strokes.
        const int middle = image.height() / 2;
        int lightInside = 0;
        // Only the middle three fifths are scanned, columns 3 to 11 of 16, so that the badge's
        // light edge is not mistaken for the title.
        for (int x = devicePixels / 5; x < devicePixels * 4 / 5; ++x) {
            lightInside += image.pixelColor(x, middle).lightness() > 160;
        }
        EXPECT_GT(lightInside, 0) << c.side << "@" << c.ratio;
    }
    // Without a title only the badge remains: the middle stays dark.
    const QImage empty = PKWTitleIcon(QString()).pixmap(QSize(32, 32), 1.0).toImage();
    for (int x = 8; x < 24; ++x) {
        EXPECT_LT(empty.pixelColor(x, 16).lightness(), 60) << x;
    }
}

TEST_F(StatusItemTest, FatalAlertComesToTheFrontThenTerminates)
{
    PKWProgram program(fakePorts(version));
    const QString message =
        PKWText("Could not start.\n\n--------------------\n\n開始できません。 <b>");
    // Posted to the loop because the termination at the end of bailWithMessage() needs a running
    // loop to end.
    QTimer::singleShot(0, &program, [&] { program.bailWithMessage(message); });
    EXPECT_TRUE(eventLoopTerminates());
    EXPECT_EQ(alert.calls, QStringList({QStringLiteral("activate"), QStringLiteral("alert")}));
    EXPECT_EQ(alert.shownTitle, QStringLiteral("Peekwell"));
    EXPECT_EQ(alert.shownMessage, message);
    EXPECT_EQ(alert.shownButton, PKWText("Quit  /  終了"));
    // Termination comes after the alert has been answered, not while it is up.
    EXPECT_TRUE(alert.modalLoopRanItsCourse);
    EXPECT_EQ(program.statusItem(), nullptr);
}

// The real alert: a message box with exactly one button, the message as plain text.
TEST(SystemAlert, ShowsOneButtonAndReturnsWhenItIsPressed)
{
    // Holds a tag and an entity on purpose: read as rich text, both would vanish from what the
    // user sees.
    const QString message = PKWText(
        "To preview files <b>turn on</b> one checkbox:\n\n    A  >  B\n\n"
        "--------------------\n\nチェックを 1 つ入れてください: &amp;");
    // The starting values are all ones the checks below reject, so a field that was not filled in
    // cannot pass.
    struct Seen {
        bool found = false;
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        QStringList buttons;
        bool defaultAndEscapeAreTheButton = false;
    } seen;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    // showAlert() blocks in its own loop until the button is pressed, so the box is inspected and
    // answered from a timer running inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (clock.elapsed() > kLoopBoundMs) {
                poll.stop();
            }
            return;
        }
        // Stopped before the click, so no further tick looks at a box that is closing.
        poll.stop();
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons.append(button->text());
        }
        // The size is tested first, since first() must not be called on an empty list. Return and
        // Escape then both lead to the single button.
        seen.defaultAndEscapeAreTheButton = box->buttons().size() == 1 &&
                                            box->defaultButton() == box->buttons().first() &&
                                            box->escapeButton() == box->buttons().first();
        // Pressing the button ends the box's loop and lets showAlert() return to the test.
        box->buttons().value(0)->click();
    });
    poll.start(20);
    PKWSystemAlert().bringProgramToFront();
    PKWSystemAlert().showAlert(QStringLiteral("Peekwell"), message, PKWText("Quit  /  終了"));

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, QStringLiteral("Peekwell"));
    EXPECT_EQ(seen.text, message);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.buttons, QStringList({PKWText("Quit  /  終了")}));
    EXPECT_TRUE(seen.defaultAndEscapeAreTheButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
