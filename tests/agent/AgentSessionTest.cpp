// SPDX-License-Identifier: MIT
// The agent end to end, in a private desktop session: the real program started with --agent,
// the stand-in Finder (tests/tools/finder-standin) and a second application with a text field.
// Keys are typed on the session's keyboard through XTEST; what reaches the Finder is read from
// its window, what the agent shows from the window manager's client list.
#include "AgentDesk.h"
#include "SessionEnvironment.h"
#include "app/DesktopApplication.h"
#include "support/FakeNotifications.h"

#include "platform/linux/AtspiFileManager.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>

namespace {

using namespace std::chrono_literals;

constexpr int kStartMilliseconds = 20000;
constexpr int kShowMilliseconds = 15000;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");

// X modifier state bits.
constexpr std::uint16_t kStateShift = 1;
constexpr std::uint16_t kStateControl = 4;
constexpr std::uint16_t kStateMod1 = 8;
constexpr std::uint16_t kStateMod4 = 64;

PKWPrivateSession *gSession = nullptr;
QString gSessionError;
QString gFolder;
// Beside the notes, a file of no kind and a picture that cannot be read.
QString gNoticeFolder;

class SessionEnvironment final : public PKWSessionEnvironment {
public:
    SessionEnvironment() : PKWSessionEnvironment(gSession, gSessionError) {}

private:
    QString prepare(PKWPrivateSession &session) override
    {
        if (!PKWOpenboxWithoutKeyBindings(session)) {
            return QStringLiteral("openbox did not take the configuration");
        }
        gFolder = folderWithNotes(session, QStringLiteral("files"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(gFolder + QStringLiteral("/photo.jpg"), "JPEG");
        gNoticeFolder = folderWithNotes(session, QStringLiteral("notices"));
        QFile unsupported(gNoticeFolder + QStringLiteral("/data.bin"));
        QFile broken(gNoticeFolder + QStringLiteral("/broken.png"));
        if (!unsupported.open(QIODevice::WriteOnly) || unsupported.write("\0\1\2\3", 4) != 4 ||
            !broken.open(QIODevice::WriteOnly) || broken.write("not a picture") != 13) {
            return QStringLiteral("could not write the files that cannot be shown");
        }
        return {};
    }
};

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

QString logPath(const char *name)
{
    return gSession->home() + QStringLiteral("/") + QString::fromUtf8(name) +
           QStringLiteral(".log");
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled()) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core and openbox are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_desk.valid());
        _space = _desk.keycodeOf(kDeskKeysymSpace);
    }

    std::vector<PKWDeskWindow> agentWindows() const
    {
        return _agent ? _desk.windowsOf(_agent->pid()) : std::vector<PKWDeskWindow>();
    }

    // The one window of the agent, titled with the file name (the toolkit may add the
    // program's display name after a dash).
    bool waitForPreviewTitled(const QString &name)
    {
        return PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = agentWindows();
                return windows.size() == 1 &&
                       (windows.front().title == name ||
                        windows.front().title.startsWith(name + QString::fromUtf8(" — ")));
            },
            kShowMilliseconds);
    }

    bool waitForNoPreview()
    {
        return PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); },
                                            kShowMilliseconds);
    }

    bool waitForActive(xcb_window_t window)
    {
        return PKWPrivateSession::waitUntil([&] { return _desk.activeWindow() == window; },
                                            kStartMilliseconds);
    }

    bool waitForGrab(bool grabbed)
    {
        return PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed() == grabbed; },
                                            kStartMilliseconds);
    }

    void startAgent(const char *logName, const QStringList &environment = {})
    {
        _agent = std::make_unique<PKWAgentProcess>(*gSession, logPath(logName), environment);
        ASSERT_NE(_agent->pid(), 0);
    }

    PKWDesk _desk;
    xcb_keycode_t _space = 0;
    std::unique_ptr<PKWAgentProcess> _agent;
};

// The agent and the stand-in Finder, the Finder in front and its view readable.
class AgentWithFinder : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        _finder = std::make_unique<PKWStandInFinder>(
            *gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), folder());
        ASSERT_NE(_finder->window(), XCB_NONE) << "the stand-in Finder did not come up";
        _desk.activate(_finder->window());
        ASSERT_TRUE(waitForActive(_finder->window()));
        // The view answers on the accessibility bus before any Space is pressed.
        ASSERT_TRUE(waitForSelection(QString())) << "the stand-in never answered";

        startAgent("agent");
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();
        ASSERT_TRUE(waitForGrab(true)) << "the tap did not come on with the Finder in front";
        _finderKeys = std::make_unique<PKWKeyRecorder>(_finder->window());
    }

    void TearDown() override
    {
        _finderKeys.reset();
        _agent.reset();
        _textField.reset();
        _finder.reset();
    }

    // The agent's log and windows, and the keys the Finder got, for failure messages.
    std::string log()
    {
        std::string text = _agent ? _agent->log().toStdString() : std::string();
        for (const PKWDeskWindow &window : agentWindows()) {
            text += "agent window: " + window.title.toStdString() + "\n";
        }
        if (_finderKeys) {
            _finderKeys->collect();
            text += "keys at the Finder:";
            for (const PKWKeyRecorder::Key &key : _finderKeys->keys) {
                text += (key.press ? " +" : " -") + std::to_string(key.keycode);
            }
            text += "\n";
        }
        return text;
    }

    std::optional<QString> readSelection() { return _atspi->selectionPath(); }

    bool waitForSelection(const QString &answer)
    {
        return PKWPrivateSession::waitUntil([&] { return readSelection() == answer; },
                                            kStartMilliseconds);
    }

    void select(const QString &name)
    {
        ASSERT_TRUE(_finder->select(name.isEmpty() ? QStringList() : QStringList{name}));
        ASSERT_TRUE(waitForSelection(name.isEmpty() ? QString() : folder() + u'/' + name));
    }

    // The folder the stand-in shows.
    virtual QString folder() const { return gFolder; }

    // The second application, started and brought to the front.
    void startTextField()
    {
        _textOutput = gSession->home() + QStringLiteral("/text-field.txt");
        QFile::remove(_textOutput);
        _textField = std::make_unique<TextFieldApp>();
        _textField->pid =
            gSession->launch(qEnvironmentVariable("PEEKWELL_TEXT_FIELD"), {_textOutput});
        ASSERT_NE(_textField->pid, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = _desk.windowsOf(_textField->pid);
                _textField->window = windows.empty() ? XCB_NONE : windows.front().window;
                return _textField->window != XCB_NONE;
            },
            kStartMilliseconds));
    }

    QString typedText() const
    {
        QFile file(_textOutput);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForTypedText(const QString &text)
    {
        return PKWPrivateSession::waitUntil([&] { return typedText() == text; },
                                            kStartMilliseconds);
    }

    struct TextFieldApp {
        qint64 pid = 0;
        xcb_window_t window = XCB_NONE;
        ~TextFieldApp()
        {
            if (pid != 0 && gSession) {
                gSession->end(pid);
            }
        }
    };

    std::unique_ptr<PKWAtspiFileManager> _atspi = std::make_unique<PKWAtspiFileManager>();
    std::unique_ptr<PKWStandInFinder> _finder;
    std::unique_ptr<PKWKeyRecorder> _finderKeys;
    std::unique_ptr<TextFieldApp> _textField;
    QString _textOutput;
};

TEST_F(AgentWithFinder, SpaceOpensTheSelectedFileAndSpaceClosesItAndRefocusesTheFinder)
{
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("photo.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        select(name);
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(waitForPreviewTitled(name)) << log();
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(waitForNoPreview()) << log();
        EXPECT_TRUE(waitForActive(_finder->window())) << "the Finder did not get the front";
    }
    // Both presses and their releases were taken: none reached the Finder.
    _finderKeys->collect();
    EXPECT_TRUE(_finderKeys->keys.empty());
}

TEST_F(AgentWithFinder, AKeyTypedWhileATakenSpaceIsHeldLeavesTheNextSpaceFresh)
{
    // Fast typing: the next key goes down before Space is up. The key reaches the Finder, and
    // the next Space is a new press that is taken, not an auto-repeat passed on.
    select(QString());
    _desk.press(kDeskKeysymSpace);
    _desk.tap(kDeskKeysymA);
    _desk.release(kDeskKeysymSpace);
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return _finderKeys->presses(_desk.keycodeOf(kDeskKeysymA)) == 1; },
        kShowMilliseconds));
    // The toggle of the taken press reads the selection later: it must find nothing there.
    EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return !agentWindows().empty(); }, 2000));
    select(QStringLiteral("notes.txt"));
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << log();
    EXPECT_EQ(_finderKeys->presses(_space), 0) << "a Space was passed on to the Finder\n" << log();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForNoPreview()) << log();
}

TEST_F(AgentWithFinder, CapsLockDoesNotKeepSpaceFromBeingTaken)
{
    select(QStringLiteral("notes.txt"));
    _desk.tap(kDeskKeysymCapsLock);
    _desk.tap(kDeskKeysymSpace);
    const bool shown = waitForPreviewTitled(QStringLiteral("notes.txt"));
    _desk.tap(kDeskKeysymSpace);
    const bool closed = waitForNoPreview();
    _desk.tap(kDeskKeysymCapsLock);
    EXPECT_TRUE(shown) << log();
    EXPECT_TRUE(closed) << log();
    EXPECT_EQ(_finderKeys->presses(_space), 0);
}

TEST_F(AgentWithFinder, SpaceWithAModifierReachesTheFinderUntouched)
{
    // A file is selected: a Space wrongly taken would show it.
    select(QStringLiteral("notes.txt"));
    const struct {
        const char *name;
        std::uint32_t keysym;
        std::uint16_t state;
    } modifiers[] = {
        {"Shift", kDeskKeysymShiftL, kStateShift},
        {"Control", kDeskKeysymControlL, kStateControl},
        {"Alt", kDeskKeysymAltL, kStateMod1},
        {"Super", kDeskKeysymSuperL, kStateMod4},
    };
    for (const auto &modifier : modifiers) {
        SCOPED_TRACE(modifier.name);
        _finderKeys->clear();
        _desk.chord(modifier.keysym, kDeskKeysymSpace);
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return _finderKeys->presses(_space, modifier.state) == 1; }, kShowMilliseconds));
    }
    EXPECT_TRUE(agentWindows().empty());
}

TEST_F(AgentWithFinder, AutoRepeatedSpaceReachesTheFinder)
{
    select(QString());
    // Held past the server's repeat delay: the first press is taken, the repeats go on.
    _desk.press(kDeskKeysymSpace);
    const bool repeatsArrived = PKWPrivateSession::waitUntil(
        [&] { return _finderKeys->presses(_space) >= 2; }, kShowMilliseconds);
    _desk.release(kDeskKeysymSpace);
    EXPECT_TRUE(repeatsArrived) << "repeated presses: " << _finderKeys->presses(_space);
    EXPECT_TRUE(agentWindows().empty());
}

TEST_F(AgentWithFinder, NothingSelectedSpaceIsTakenAndNothingShows)
{
    select(QString());
    _desk.tap(kDeskKeysymSpace);
    // Nothing may show; give a wrong preview the time to appear.
    EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return !agentWindows().empty(); }, 3000));
    EXPECT_EQ(_finderKeys->presses(_space), 0) << "the press was not taken";

    // The agent still works, and the first press left no preview behind that this one closes.
    select(QStringLiteral("notes.txt"));
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << log();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForNoPreview());
}

// The stand-in shows a folder with files that cannot be shown beside the notes.
class AgentNoticesWithFinder : public AgentWithFinder {
protected:
    QString folder() const override { return gNoticeFolder; }
};

TEST_F(AgentNoticesWithFinder, SpaceOnAFileOfNoKindSendsOneNoticeAndAPreviewNone)
{
    const QString connectionName = QStringLiteral("agent-notices");
    {
        PKWFakeNotificationService service(QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connectionName));
        ASSERT_TRUE(service.registered());

        select(QStringLiteral("data.bin"));
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(
            PKWPrivateSession::waitUntil([&] { return !service.calls.empty(); }, kShowMilliseconds))
            << log();
        ASSERT_EQ(service.calls.size(), 1u);
        EXPECT_EQ(service.calls[0].summary, QStringLiteral("Peekwell"));
        EXPECT_EQ(
            service.calls[0].body,
            QString::fromUtf8("data.bin: not a kind Peekwell can show  /  対応していない形式です"));
        EXPECT_TRUE(agentWindows().empty());
        EXPECT_EQ(_finderKeys->presses(_space), 0) << "the press was not taken";

        // A file that previews sends none.
        select(QStringLiteral("notes.txt"));
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << log();
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(waitForNoPreview()) << log();
        EXPECT_EQ(service.calls.size(), 1u);
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

TEST_F(AgentNoticesWithFinder, WithoutANotificationServiceTheAgentKeepsWorking)
{
    // The failed read's line says when the notice has been asked for.
    select(QStringLiteral("broken.png"));
    _desk.tap(kDeskKeysymSpace);
    ASSERT_TRUE(_agent->waitForLogLine(QString::fromUtf8("Peekwell: 画像を読み込めませんでした: ") +
                                           gNoticeFolder + QStringLiteral("/broken.png"),
                                       kShowMilliseconds))
        << log();
    EXPECT_TRUE(agentWindows().empty());
    select(QStringLiteral("notes.txt"));
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << log();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForNoPreview()) << log();
    EXPECT_TRUE(_agent->running());
}

TEST_F(AgentWithFinder, SpaceInAnotherApplicationsTextFieldArrivesThere)
{
    startTextField();
    _desk.activate(_textField->window);
    ASSERT_TRUE(waitForActive(_textField->window));
    ASSERT_TRUE(waitForGrab(false)) << "the tap stayed on without the Finder in front";
    _desk.tap(kDeskKeysymA);
    _desk.tap(kDeskKeysymSpace);
    _desk.tap(kDeskKeysymA);
    EXPECT_TRUE(waitForTypedText(QStringLiteral("a a"))) << typedText().toStdString();
    EXPECT_TRUE(agentWindows().empty());
}

TEST_F(AgentWithFinder, WithAPreviewShownSpaceFromAnyApplicationClosesIt)
{
    startTextField();
    _desk.activate(_finder->window());
    ASSERT_TRUE(waitForActive(_finder->window()));
    // The agent learns of the switch from its own event: wait for the grab before typing.
    ASSERT_TRUE(waitForGrab(true)) << "the tap did not come on with the Finder in front";
    select(QStringLiteral("notes.txt"));
    _desk.tap(kDeskKeysymSpace);
    ASSERT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << log();

    _desk.activate(_textField->window);
    ASSERT_TRUE(waitForActive(_textField->window));
    _desk.tap(kDeskKeysymA);
    ASSERT_TRUE(waitForTypedText(QStringLiteral("a")));
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForNoPreview()) << log();
    EXPECT_TRUE(waitForActive(_finder->window())) << "the Finder did not get the front";
    // The Space went to the agent, not to the text field.
    _desk.activate(_textField->window);
    ASSERT_TRUE(waitForActive(_textField->window));
    _desk.tap(kDeskKeysymA);
    EXPECT_TRUE(waitForTypedText(QStringLiteral("aa"))) << typedText().toStdString();
}

TEST_F(AgentWithFinder, AnOpenRequestFromTheDesktopIsPreviewedAtOnce)
{
    // "Open With" and other programs hand a file to a running agent over the session bus.
    const QString connectionName = QStringLiteral("agent-open-request");
    QDBusConnection bus = QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connectionName);
    ASSERT_TRUE(bus.isConnected());
    QDBusMessage open = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPKWApplicationId), QStringLiteral("/io/peekwell/Peekwell"),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    open << QStringList{QUrl::fromLocalFile(gFolder + QStringLiteral("/photo.jpg"))
                            .toString(QUrl::FullyEncoded)}
         << QVariantMap();
    const QDBusMessage reply = bus.call(open, QDBus::Block, kShowMilliseconds);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("photo.jpg"))) << log();
    // Shown like any preview: Space closes it and the Finder gets the front.
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForNoPreview()) << log();
    EXPECT_TRUE(waitForActive(_finder->window())) << "the Finder did not get the front";
    QDBusConnection::disconnectFromBus(connectionName);
}

TEST_F(AgentWithFinder, KilledWithTheGrabInstalledItLeavesTheKeyboardWorking)
{
    select(QString());
    ASSERT_TRUE(_desk.spaceIsGrabbed());
    // Killed while it holds a taken press: the keyboard is frozen for it at that moment.
    _desk.press(kDeskKeysymSpace);
    QThread::msleep(300);
    ASSERT_TRUE(_agent->kill(SIGKILL));
    _desk.release(kDeskKeysymSpace);
    // The server drops the grab once it has noticed the connection gone.
    EXPECT_TRUE(waitForGrab(false));
    _finderKeys->clear();
    _desk.tap(kDeskKeysymA);
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            return _finderKeys->presses(_desk.keycodeOf(kDeskKeysymA)) == 1 &&
                   _finderKeys->presses(_space) == 1;
        },
        kShowMilliseconds));
}

// Caja, a real file manager: the same round trip as with the stand-in.
class AgentWithCaja : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("caja")).isEmpty()) {
            GTEST_SKIP() << "caja is not installed";
        }
        _caja = gSession->launch(
            QStringLiteral("caja"),
            {QStringLiteral("--no-desktop"), QStringLiteral("--browser"), gSession->home()});
        ASSERT_NE(_caja, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return !_desk.windowsOf(_caja).empty(); },
                                                 kStartMilliseconds));
        startAgent("agent-caja");
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds))
            << _agent->log().toStdString();
    }
    void TearDown() override
    {
        _agent.reset();
        if (_caja != 0 && gSession) {
            gSession->end(_caja);
        }
    }

    // Caja's own way to select an item: a window of the folder, in front, with it selected;
    // done once the selection reads back.
    bool select(const QString &path)
    {
        if (!gSession->run(QStringLiteral("caja"),
                           {QStringLiteral("--no-desktop"), QStringLiteral("--select"), path})) {
            return false;
        }
        const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
        return PKWPrivateSession::waitUntil([&] { return atspi->selectionPath() == path; },
                                            kStartMilliseconds);
    }

    qint64 _caja = 0;
};

TEST_F(AgentWithCaja, SpaceOpensTheSelectedFileAndSpaceClosesItAndRefocusesCaja)
{
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("photo.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(select(gFolder + u'/' + name));
        const std::optional<xcb_window_t> caja = _desk.activeWindow();
        ASSERT_TRUE(caja.has_value());
        ASSERT_TRUE(waitForGrab(true)) << "the tap did not come on with Caja in front";
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(waitForPreviewTitled(name)) << _agent->log().toStdString();
        _desk.tap(kDeskKeysymSpace);
        ASSERT_TRUE(waitForNoPreview()) << _agent->log().toStdString();
        EXPECT_TRUE(waitForActive(*caja)) << "Caja did not get the front";
    }
}

// Nemo calls a previewer itself when Space is pressed in it: the agent answers that call and
// leaves the key to Nemo.
class AgentWithNemo : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("nemo")).isEmpty()) {
            GTEST_SKIP() << "nemo is not installed";
        }
        _nemo = gSession->launch(QStringLiteral("nemo"), {QStringLiteral("--no-desktop"), gFolder});
        ASSERT_NE(_nemo, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = _desk.windowsOf(_nemo);
                _nemoWindow = windows.empty() ? XCB_NONE : windows.front().window;
                return _nemoWindow != XCB_NONE;
            },
            kStartMilliseconds));
        _desk.activate(_nemoWindow);
        ASSERT_TRUE(waitForActive(_nemoWindow));
        startAgent("agent-nemo");
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds))
            << _agent->log().toStdString();
    }
    void TearDown() override
    {
        _agent.reset();
        if (_nemo != 0 && gSession) {
            gSession->end(_nemo);
        }
    }

    std::optional<QString> readSelection() { return _atspi->selectionPath(); }
    bool select(const QString &path)
    {
        return PKWPrivateSession::waitUntil(
            [&] {
                (void)_atspi->selectPath(path);
                return readSelection() == path;
            },
            kStartMilliseconds);
    }

    std::unique_ptr<PKWAtspiFileManager> _atspi = std::make_unique<PKWAtspiFileManager>();
    qint64 _nemo = 0;
    xcb_window_t _nemoWindow = XCB_NONE;
};

TEST_F(AgentWithNemo, NemosSpaceOpensThePreviewAboveItsWindowAndTheArrowsStepWithItsSelection)
{
    ASSERT_TRUE(select(gFolder + QStringLiteral("/notes.txt")));
    // Nemo keeps its Space: the agent never grabs it there.
    EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); }, 2500))
        << _agent->log().toStdString();
    _desk.tap(kDeskKeysymSpace);
    ASSERT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << _agent->log().toStdString();
    const xcb_window_t preview = agentWindows().front().window;
    EXPECT_EQ(_desk.windowProperty(preview, "WM_TRANSIENT_FOR"),
              std::vector<std::uint32_t>{_nemoWindow});

    // The preview's own stepping; Nemo's selection follows.
    ASSERT_TRUE(waitForActive(preview));
    _desk.tap(kDeskKeysymRight);
    ASSERT_TRUE(waitForPreviewTitled(QStringLiteral("photo.jpg"))) << _agent->log().toStdString();
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return readSelection() == gFolder + QStringLiteral("/photo.jpg"); },
        kStartMilliseconds))
        << readSelection().value_or(QStringLiteral("(nothing)")).toStdString();
    // Should Nemo ask for its new selection, that echo must not step the preview back.
    EXPECT_FALSE(PKWPrivateSession::waitUntil(
        [&] {
            const std::vector<PKWDeskWindow> windows = agentWindows();
            return windows.size() != 1 || windows.front().title != QStringLiteral("photo.jpg");
        },
        1500));

    _desk.tap(kDeskKeysymSpace);
    ASSERT_TRUE(waitForNoPreview()) << _agent->log().toStdString();
    EXPECT_TRUE(waitForActive(_nemoWindow)) << "Nemo did not get the front";
    // And Nemo's Space opens it again, from Nemo.
    _desk.tap(kDeskKeysymSpace);
    ASSERT_TRUE(waitForPreviewTitled(QStringLiteral("photo.jpg"))) << _agent->log().toStdString();
    _desk.tap(kDeskKeysymEscape);
    EXPECT_TRUE(waitForNoPreview()) << _agent->log().toStdString();
}

// Every file manager that is installed, through the same round trip: open, step right and left
// with its selection following, close with the focus back on it.
struct AgentFileManager {
    const char *name;
    const char *program;
    QStringList arguments;    // before the folder
    QStringList environment;  // added to the session's
    const char *viewKeys;     // switch to the view where the selection can be set, or nullptr
    bool callsItsOwnPreviewer;
    // Started on the file, selected (its arguments end in --select): its keyboard focus is in
    // the view then, where its own Space goes.
    bool startsOnTheFile = false;
};

void PrintTo(const AgentFileManager &fileManager, std::ostream *out)
{
    *out << fileManager.name;
}

const AgentFileManager kAgentFileManagers[] = {
    {"Caja",
     "caja",
     {QStringLiteral("--no-desktop"), QStringLiteral("--browser")},
     {},
     nullptr,
     false},
    {"Nemo", "nemo", {QStringLiteral("--no-desktop")}, {}, nullptr, true},
    {"Nautilus", "nautilus", {QStringLiteral("--select")}, {}, nullptr, true, true},
    // Thunar's icon view exposes no items: its list view.
    {"Thunar", "thunar", {}, {}, "ctrl+2", false},
    // GTK 2 loads its accessibility bridge only when asked.
    {"PCManFM", "pcmanfm", {}, {QStringLiteral("GTK_MODULES=gail:atk-bridge")}, nullptr, false},
    {"PCManFMQt", "pcmanfm-qt", {}, {}, nullptr, false},
    {"Dolphin", "dolphin", {QStringLiteral("--new-window")}, {}, nullptr, false},
};

class AgentWithEachFileManager : public AgentTest,
                                 public ::testing::WithParamInterface<AgentFileManager> {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const AgentFileManager &fileManager = GetParam();
        if (QStandardPaths::findExecutable(QString::fromUtf8(fileManager.program)).isEmpty()) {
            GTEST_SKIP() << fileManager.program << " is not installed";
        }
        const QString target =
            fileManager.startsOnTheFile ? gFolder + QStringLiteral("/notes.txt") : gFolder;
        _pid =
            gSession->launch(QString::fromUtf8(fileManager.program),
                             fileManager.arguments + QStringList{target}, fileManager.environment);
        ASSERT_NE(_pid, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = _desk.windowsOf(_pid);
                _window = windows.empty() ? XCB_NONE : windows.front().window;
                return _window != XCB_NONE;
            },
            kStartMilliseconds))
            << fileManager.name << " opened no window";
        _desk.activate(_window);
        ASSERT_TRUE(waitForActive(_window));
        if (fileManager.viewKeys) {
            ASSERT_TRUE(
                gSession->run(QStringLiteral("xdotool"),
                              {QStringLiteral("key"), QString::fromUtf8(fileManager.viewKeys)}));
        }
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return readSelection().has_value(); },
                                                 kStartMilliseconds))
            << fileManager.name << " never answered on the accessibility bus";
        startAgent(fileManager.program);
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds))
            << _agent->log().toStdString();
    }
    void TearDown() override
    {
        _agent.reset();
        if (_pid != 0 && gSession) {
            gSession->end(_pid);
        }
    }

    std::optional<QString> readSelection() { return _atspi->selectionPath(); }
    bool waitForSelection(const QString &path)
    {
        return PKWPrivateSession::waitUntil([&] { return readSelection() == path; },
                                            kStartMilliseconds);
    }
    std::string report()
    {
        return "selection: " + readSelection().value_or(QStringLiteral("(none)")).toStdString() +
               "\n" + _agent->log().toStdString();
    }

    std::unique_ptr<PKWAtspiFileManager> _atspi = std::make_unique<PKWAtspiFileManager>();
    qint64 _pid = 0;
    xcb_window_t _window = XCB_NONE;
};

TEST_P(AgentWithEachFileManager, OpensStepsWithTheSelectionFollowingAndCloses)
{
    const QString notes = gFolder + QStringLiteral("/notes.txt");
    const QString photo = gFolder + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            (void)_atspi->selectPath(notes);
            return readSelection() == notes;
        },
        kStartMilliseconds))
        << report();
    // The tap is on exactly where the file manager leaves Space to it; one that calls its own
    // previewer keeps the key from the start.
    if (GetParam().callsItsOwnPreviewer) {
        EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); }, 2500))
            << report();
    } else {
        ASSERT_TRUE(waitForGrab(true)) << report();
    }

    // A file manager may find its previewer on the bus only a moment after it starts; a
    // press before that is dropped there, so it is pressed again until a preview shows.
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            _desk.tap(kDeskKeysymSpace);
            return PKWPrivateSession::waitUntil([&] { return !agentWindows().empty(); }, 5000);
        },
        kStartMilliseconds))
        << report();
    ASSERT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << report();
    const xcb_window_t preview = agentWindows().front().window;
    if (GetParam().callsItsOwnPreviewer) {
        // Opened at the file manager's request: kept above its window.
        EXPECT_EQ(_desk.windowProperty(preview, "WM_TRANSIENT_FOR"),
                  std::vector<std::uint32_t>{_window});
    }
    ASSERT_TRUE(waitForActive(preview)) << report();

    _desk.tap(kDeskKeysymRight);
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("photo.jpg"))) << report();
    EXPECT_TRUE(waitForSelection(photo)) << report();
    _desk.tap(kDeskKeysymLeft);
    EXPECT_TRUE(waitForPreviewTitled(QStringLiteral("notes.txt"))) << report();
    EXPECT_TRUE(waitForSelection(notes)) << report();

    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(waitForNoPreview()) << report();
    EXPECT_TRUE(waitForActive(_window)) << GetParam().name << " did not get the front back";
}

INSTANTIATE_TEST_SUITE_P(FileManagers, AgentWithEachFileManager,
                         ::testing::ValuesIn(kAgentFileManagers),
                         [](const ::testing::TestParamInfo<AgentFileManager> &info) {
                             return std::string(info.param.name);
                         });

class AgentWithAccessibilityOff : public AgentTest {
protected:
    void TearDown() override
    {
        _agent.reset();
        _finder.reset();
        if (gSession) {
            EXPECT_TRUE(PKWSetAccessibilityEnabled(true));
        }
    }
    std::unique_ptr<PKWStandInFinder> _finder;
};

// The key watch and the previewer requests start without assistive technologies; only the
// file-manager link does not, and its line says what to turn on. No alert: the agent runs.
TEST_F(AgentWithAccessibilityOff, StartsWithoutTheLinkAndLeavesTheFileManagersSpaceAlone)
{
    ASSERT_TRUE(PKWSetAccessibilityEnabled(false));
    _finder = std::make_unique<PKWStandInFinder>(
        *gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), gFolder);
    ASSERT_NE(_finder->window(), XCB_NONE) << "the stand-in Finder did not come up";
    _desk.activate(_finder->window());
    ASSERT_TRUE(waitForActive(_finder->window()));

    startAgent("agent-accessibility-off");
    ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds))
        << _agent->log().toStdString();
    const QString line = QStringLiteral(
        "Peekwell: the file manager's selection is not read: assistive technologies are off (turn "
        "on Settings > Accessibility > \"Enable assistive technologies\", or run: gsettings set "
        "org.gnome.desktop.interface toolkit-accessibility true)");
    EXPECT_EQ(_agent->log().split(u'\n').count(line), 1) << _agent->log().toStdString();
    // Neither the key watch's nor the previewer's line: both started.
    EXPECT_FALSE(_agent->log().contains(QStringLiteral("Space is not watched")))
        << _agent->log().toStdString();
    EXPECT_FALSE(_agent->log().contains(QStringLiteral("are not answered")))
        << _agent->log().toStdString();
    // No alert, and the file manager in front keeps its Space past a regular poll.
    QThread::msleep(2500);
    EXPECT_TRUE(agentWindows().empty());
    EXPECT_FALSE(_desk.spaceIsGrabbed());
    EXPECT_TRUE(_agent->running());
}

// A window manager that does not report the active window when the agent starts, as when the
// agent is started before it; it comes up afterwards.
class AgentWithoutFrontSwitchNotice : public AgentWithFinder {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The window manager leaves its hints on the root window when it ends; its check
        // window goes with it.
        const std::vector<std::uint32_t> check = _desk.rootProperty("_NET_SUPPORTING_WM_CHECK");
        ASSERT_FALSE(check.empty());
        ASSERT_TRUE(gSession->run(QStringLiteral("openbox"), {QStringLiteral("--exit")}));
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return !_desk.windowExists(check.front()); },
                                                 kStartMilliseconds));
        _desk.setSupportedHints({});
        _desk.deleteRootProperty("_NET_SUPPORTING_WM_CHECK");
        _desk.deleteRootProperty("_NET_ACTIVE_WINDOW");

        startAgent("agent-no-front-switch");
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();

        _openbox = gSession->launch(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_NE(_openbox, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<std::uint32_t> supported = _desk.rootProperty("_NET_SUPPORTED");
                return std::find(supported.begin(), supported.end(),
                                 _desk.atom("_NET_ACTIVE_WINDOW")) != supported.end();
            },
            kStartMilliseconds));
        _finder = std::make_unique<PKWStandInFinder>(
            *gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), gFolder);
        ASSERT_NE(_finder->window(), XCB_NONE);
        startTextField();
    }
    // The restarted window manager stays for the tests after this one.
    qint64 _openbox = 0;
};

TEST_F(AgentWithoutFrontSwitchNotice, LogsTheFailureAndTheGrabFollowsTheFrontWindowByPolling)
{
    const QString line = QStringLiteral(
        "Peekwell: cannot follow the front window (the window manager does not report the "
        "active window), falling back to polling only");
    EXPECT_EQ(_agent->log().split(u'\n').count(line), 1) << log();

    // The grab follows each switch within the short poll (0.3 s) plus the time to notice.
    std::vector<double> followSeconds;
    for (int round = 0; round < 3; ++round) {
        for (const bool toFinder : {true, false}) {
            const xcb_window_t window = toFinder ? _finder->window() : _textField->window;
            _desk.activate(window);
            ASSERT_TRUE(waitForActive(window));
            const std::optional<std::chrono::microseconds> took =
                PKWTimeUntil([&] { return _desk.spaceIsGrabbed() == toFinder; }, 10s);
            ASSERT_TRUE(took.has_value()) << "the grab did not follow the front window";
            followSeconds.push_back(took->count() / 1e6);
        }
    }
    std::string figures;
    for (const double seconds : followSeconds) {
        figures += std::to_string(seconds) + " ";
    }
    std::printf("grab followed the front window after (s): %s\n", figures.c_str());
    // The regular 2 s poll would leave some of six switches unfollowed for more than 1.5 s.
    EXPECT_LT(*std::max_element(followSeconds.begin(), followSeconds.end()), 1.5) << figures;
}

}  // namespace
