// SPDX-License-Identifier: MIT
// The agent end to end with the focus in the Finder's text field: Space typed into the stand-in
// Finder's location entry, or into Caja's rename field (F2, in its icon and list views) and
// location entry, reaches the field and opens nothing; back in the file view, Space still opens
// the preview.
#include "AgentDesk.h"
#include "SessionEnvironment.h"

#include "platform/FocusedField.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiFileManager.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <functional>

namespace {

constexpr int kStartMilliseconds = 20000;
constexpr int kShowMilliseconds = 15000;
// Negative waits (a preview that must not open) end after this long.
constexpr int kNothingMilliseconds = 1500;
constexpr std::uint32_t kKeysymB = 0x0062;
constexpr std::uint32_t kKeysymTab = 0xff09;
constexpr std::uint32_t kKeysymBackSpace = 0xff08;
constexpr std::uint32_t kKeysymEscape = 0xff1b;
constexpr std::uint32_t kKeysymF2 = 0xffbf;
constexpr std::uint32_t kKeysymL = 0x006c;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");

PKWPrivateSession *gSession = nullptr;
QString gSessionError;
QString gFolder;

// Types text of lower-case letters and spaces (their keysyms are their codes).
void typeText(const PKWDesk &desk, const char *text)
{
    for (const char *c = text; *c != 0; ++c) {
        desk.tap(std::uint32_t(static_cast<unsigned char>(*c)));
    }
    desk.sync();
}

class SessionEnvironment final : public PKWSessionEnvironment {
public:
    SessionEnvironment() : PKWSessionEnvironment(gSession, gSessionError, {"xdotool"}) {}

private:
    QString prepare(PKWPrivateSession &session) override
    {
        if (!PKWOpenboxWithoutKeyBindings(session)) {
            return QStringLiteral("openbox did not take the configuration");
        }
        gFolder = folderWithNotes(session, QStringLiteral("typing"));
        return {};
    }
};

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

PKWAtspiObject findObject(PKWAtspiBus &bus, const PKWAtspiObject &root,
                          const std::function<bool(const PKWAtspiObject &)> &match, int depth = 0)
{
    if (match(root)) {
        return root;
    }
    if (depth > 25) {
        return {};
    }
    for (const PKWAtspiObject &child : bus.children(root)) {
        const PKWAtspiObject found = findObject(bus, child, match, depth + 1);
        if (!found.isNull()) {
            return found;
        }
    }
    return {};
}

class TypingInTheFinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled({"xdotool"})) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core, openbox and xdotool are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_desk.valid());
        ASSERT_TRUE(_bus.connect());
        _finder = std::make_unique<PKWStandInFinder>(
            *gSession, qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), gFolder);
        ASSERT_NE(_finder->window(), XCB_NONE) << "the stand-in Finder did not come up";
        _desk.activate(_finder->window());
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return _desk.activeWindow() == _finder->window(); }, kStartMilliseconds));
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                for (const PKWAtspiObject &application : _bus.applications()) {
                    if (_bus.processOf(application.service) ==
                        std::optional<std::uint32_t>(_finder->pid())) {
                        _location = findObject(_bus, application, [&](const PKWAtspiObject &o) {
                            return _bus.role(o) ==
                                       std::optional<std::uint32_t>(kPKWAtspiRoleText) &&
                                   _bus.name(o) == QStringLiteral("Location");
                        });
                    }
                }
                return !_location.isNull();
            },
            kStartMilliseconds))
            << "the stand-in's location entry is not on the accessibility bus";
        _agent = std::make_unique<PKWAgentProcess>(*gSession,
                                                   gSession->home() + QStringLiteral("/agent.log"));
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); },
                                                 kStartMilliseconds))
            << "the tap did not come on with the Finder in front";
    }
    void TearDown() override
    {
        _agent.reset();
        _finder.reset();
    }

    std::string log() const { return _agent ? _agent->log().toStdString() : std::string(); }

    std::vector<PKWDeskWindow> agentWindows() const
    {
        return _agent ? _desk.windowsOf(_agent->pid()) : std::vector<PKWDeskWindow>();
    }

    QString locationText() { return _bus.text(_location).value_or(QString()); }

    bool focusLocation()
    {
        if (!_bus.call(_location, kPKWAtspiComponent, QStringLiteral("GrabFocus")).toBool()) {
            return false;
        }
        return PKWPrivateSession::waitUntil(
            [&] {
                const std::optional<PKWAtspiStates> states = _bus.states(_location);
                return states && states->has(kPKWAtspiStateFocused);
            },
            kStartMilliseconds);
    }

    // Empties the entry with Backspace (plain keys the agent never takes).
    bool clearLocation()
    {
        for (int i = 0; i < 400 && !locationText().isEmpty(); ++i) {
            _desk.tap(kKeysymBackSpace);
            _desk.sync();
            if (i % 20 == 19) {
                PKWPrivateSession::waitUntil([] { return false; }, 50);
            }
        }
        return PKWPrivateSession::waitUntil([&] { return locationText().isEmpty(); },
                                            kStartMilliseconds);
    }

    bool selectNotes()
    {
        if (!_finder->select({QStringLiteral("notes.txt")})) {
            return false;
        }
        const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
        return PKWPrivateSession::waitUntil(
            [&] { return atspi->selectionPath() == gFolder + QStringLiteral("/notes.txt"); },
            kStartMilliseconds);
    }

    PKWDesk _desk;
    PKWAtspiBus _bus;
    PKWAtspiObject _location;
    std::unique_ptr<PKWStandInFinder> _finder;
    std::unique_ptr<PKWAgentProcess> _agent;
};

TEST_F(TypingInTheFinder, SpaceInTheLocationEntryReachesItAndSpaceInTheViewStillPreviews)
{
    // Something is selected, so a Space wrongly taken in the entry would open a preview.
    ASSERT_TRUE(selectNotes());
    ASSERT_TRUE(focusLocation());
    ASSERT_TRUE(clearLocation());

    // The agent registered for focus events at its start; applications learn of that through
    // the bus, so the first focus change it hears of may come a little later. Typed until a
    // Space reaches the entry (a Space taken before then finds the entry's text short).
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            (void)clearLocation();
            (void)focusLocation();
            _desk.tap(kDeskKeysymA);
            _desk.tap(kDeskKeysymSpace);
            _desk.sync();
            return PKWPrivateSession::waitUntil(
                [&] { return locationText() == QStringLiteral("a "); }, 500);
        },
        kStartMilliseconds))
        << "Space never reached the location entry: " << locationText().toStdString() << "\n"
        << log();
    // Whatever the warm-up opened is closed by the agent's Space rule, not by this test.
    ASSERT_TRUE(
        PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); }, kShowMilliseconds))
        << log();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Into the file view and back, then "a b" typed at once after the focus came.
        _desk.tap(kKeysymTab);
        _desk.sync();
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::optional<PKWAtspiStates> states = _bus.states(_location);
                return states && !states->has(kPKWAtspiStateFocused);
            },
            kStartMilliseconds));
        ASSERT_TRUE(focusLocation());
        // With a text field of the Finder's in focus, Space is not grabbed at all.
        EXPECT_TRUE(PKWPrivateSession::waitUntil([&] { return !_desk.spaceIsGrabbed(); },
                                                 kStartMilliseconds))
            << "Space is still grabbed with the focus in the location entry\n"
            << log();
        ASSERT_TRUE(clearLocation());
        _desk.tap(kDeskKeysymA);
        _desk.tap(kDeskKeysymSpace);
        _desk.tap(kKeysymB);
        _desk.sync();
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return locationText() == QStringLiteral("a b"); }, kShowMilliseconds))
            << "the entry reads \"" << locationText().toStdString() << "\"\n"
            << log();
        EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return !agentWindows().empty(); },
                                                  kNothingMilliseconds))
            << "a preview opened while typing in the entry\n"
            << log();
    }

    // Back in the file view, Space previews the selection and closes it again.
    _desk.tap(kKeysymTab);
    _desk.sync();
    ASSERT_TRUE(selectNotes());
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            const std::optional<PKWAtspiStates> states = _bus.states(_location);
            return states && !states->has(kPKWAtspiStateFocused);
        },
        kStartMilliseconds));
    const QString before = locationText();
    ASSERT_TRUE(
        PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); }, kStartMilliseconds))
        << "the tap did not come back on in the file view\n"
        << log();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            const std::vector<PKWDeskWindow> windows = agentWindows();
            return windows.size() == 1 &&
                   windows.front().title.startsWith(QStringLiteral("notes.txt"));
        },
        kShowMilliseconds))
        << log();
    _desk.tap(kDeskKeysymSpace);
    EXPECT_TRUE(
        PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); }, kShowMilliseconds))
        << log();
    EXPECT_EQ(locationText(), before);
}

// The object that the accessibility bus last said got the focus (the agent has the
// applications send these events).
class FocusEvents final : public QObject {
    Q_OBJECT

public:
    bool listen(QDBusConnection connection)
    {
        return connection.connect(QString(), QString(),
                                  QStringLiteral("org.a11y.atspi.Event.Object"),
                                  QStringLiteral("StateChanged"), {QStringLiteral("focused")},
                                  QString(), this, SLOT(stateChanged(QDBusMessage)));
    }
    PKWAtspiObject focused() const { return _focused; }

private slots:
    void stateChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 2) {
            return;
        }
        const PKWAtspiObject object{message.service(), message.path()};
        if (arguments.at(1).toInt() != 0) {
            _focused = object;
        } else if (object == _focused) {
            _focused = {};
        }
    }

private:
    PKWAtspiObject _focused;
};

// The agent with Caja as the Finder: its rename field, in the icon view and in the list view,
// and its location entry.
class TypingInCaja : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled({"xdotool"})) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core, openbox and xdotool are needed";
        }
        if (QStandardPaths::findExecutable(QStringLiteral("caja")).isEmpty()) {
            GTEST_SKIP() << "caja is not installed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_desk.valid());
        ASSERT_TRUE(_bus.connect());
        ASSERT_TRUE(_focus.listen(_bus.connection()));
        _folder = gSession->home() + QStringLiteral("/caja-typing");
        QDir().mkpath(_folder);
        QFile notes(_folder + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("Space opened this.\n");
        notes.close();
        _pid = gSession->launch(QStringLiteral("caja"), {QStringLiteral("--no-desktop"),
                                                         QStringLiteral("--browser"), _folder});
        ASSERT_NE(_pid, 0);
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                for (const PKWAtspiObject &application : _bus.applications()) {
                    if (_bus.processOf(application.service) == std::optional<std::uint32_t>(_pid)) {
                        _application = application;
                    }
                }
                return !_application.isNull();
            },
            kStartMilliseconds))
            << "Caja never came on the accessibility bus";
        std::vector<PKWDeskWindow> windows;
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return !(windows = _desk.windowsOf(_pid)).empty(); }, kStartMilliseconds));
        _window = windows.front().window;
        _desk.activate(_window);
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return _desk.activeWindow() == _window; },
                                                 kStartMilliseconds));
        _agent = std::make_unique<PKWAgentProcess>(
            *gSession, gSession->home() + QStringLiteral("/agent-caja.log"));
        ASSERT_TRUE(_agent->waitForLogLine(kStartLine, kStartMilliseconds)) << log();
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); },
                                                 kStartMilliseconds))
            << "the tap did not come on with Caja in front";
    }
    void TearDown() override
    {
        _agent.reset();
        if (_pid != 0) {
            gSession->end(_pid);
        }
        QDir(_folder).removeRecursively();
    }

    std::string log() const { return _agent ? _agent->log().toStdString() : std::string(); }

    std::vector<PKWDeskWindow> agentWindows() const
    {
        return _agent ? _desk.windowsOf(_agent->pid()) : std::vector<PKWDeskWindow>();
    }

    // The text field of Caja's that has the focus, by the focus events the test heard and the
    // object's own role and states. (The list view's rename field is not among its parent's
    // children, so the tree does not lead there.)
    PKWAtspiObject focusedTextField()
    {
        const PKWAtspiObject object = _focus.focused();
        if (object.isNull() || object.service != _application.service) {
            return {};
        }
        const std::optional<PKWAtspiStates> states = _bus.states(object);
        const std::optional<std::uint32_t> role = _bus.role(object);
        if (states && role && states->has(kPKWAtspiStateFocused) &&
            PKWIsEditableTextField(*role, states->has(kPKWAtspiStateEditable))) {
            return object;
        }
        return {};
    }

    // Presses open (F2, Ctrl+L) until a text field of Caja's has the focus; that field, once
    // the agent has let go of Space (a grab taking a press would take the focus from it).
    // prepare runs before each try, outside the time printed.
    PKWAtspiObject openTextField(const std::function<void()> &open, const char *what,
                                 const std::function<void()> &prepare = {})
    {
        PKWAtspiObject field;
        QElapsedTimer clock;
        PKWPrivateSession::waitUntil(
            [&] {
                if (prepare) {
                    prepare();
                }
                clock.start();
                open();
                return PKWPrivateSession::waitUntil(
                    [&] { return !(field = focusedTextField()).isNull(); }, 2000);
            },
            kStartMilliseconds);
        if (field.isNull()) {
            return field;
        }
        if (!PKWPrivateSession::waitUntil([&] { return !_desk.spaceIsGrabbed(); },
                                          kStartMilliseconds)) {
            ADD_FAILURE() << "Space is still grabbed with the focus in a text field\n" << log();
            return field;
        }
        // How soon the agent let go of Space (the test's own bus look-ups included).
        std::printf("%s: Space no longer grabbed %.1f ms after the keys that opened it\n", what,
                    clock.nsecsElapsed() / 1e6);
        return field;
    }

    // Selects the file through the accessibility bus, as the agent's stepping does (not with
    // Control+A: Caja crashes on a select-all that comes while it is still replacing one view
    // with another); true once the selection reads as that file.
    bool selectFile(const QString &name)
    {
        const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
        const QString path = _folder + u'/' + name;
        return PKWPrivateSession::waitUntil(
            [&] {
                if (atspi->selectionPath() == path) {
                    return true;
                }
                (void)atspi->selectPath(path);
                return false;
            },
            kStartMilliseconds);
    }

    // Space in the view previews the selected file, and Space closes the preview again.
    void expectSpacePreviews(const QString &name)
    {
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return focusedTextField().isNull(); },
                                                 kStartMilliseconds))
            << "a text field of Caja's still has the focus";
        ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return _desk.spaceIsGrabbed(); },
                                                 kStartMilliseconds))
            << "the tap did not come back on in the view\n"
            << log();
        // Caja has the file selected (again, after its rename).
        ASSERT_TRUE(selectFile(name)) << "Caja's selection never read as " << name.toStdString();
        _desk.tap(kDeskKeysymSpace);
        _desk.sync();
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                const std::vector<PKWDeskWindow> windows = agentWindows();
                return windows.size() == 1 && windows.front().title.startsWith(name);
            },
            kShowMilliseconds))
            << "no preview of " << name.toStdString() << "\n"
            << log();
        _desk.tap(kDeskKeysymSpace);
        _desk.sync();
        EXPECT_TRUE(
            PKWPrivateSession::waitUntil([&] { return agentWindows().empty(); }, kShowMilliseconds))
            << log();
    }

    void expectNoPreview(const char *where)
    {
        EXPECT_FALSE(PKWPrivateSession::waitUntil([&] { return !agentWindows().empty(); },
                                                  kNothingMilliseconds))
            << "a preview opened while typing in " << where << "\n"
            << log();
    }

    PKWDesk _desk;
    PKWAtspiBus _bus;
    FocusEvents _focus;
    QString _folder;
    qint64 _pid = 0;
    xcb_window_t _window = XCB_NONE;
    PKWAtspiObject _application;
    std::unique_ptr<PKWAgentProcess> _agent;
};

TEST_F(TypingInCaja, SpaceInTheRenameFieldAndTheLocationEntryReachesThemAndTheViewStillPreviews)
{
    struct Case {
        const char *view;
        std::uint32_t viewKey;   // with Control
        std::uint32_t viewRole;  // of the view, which has the focus once it is up
        const char *typed;       // replaces the name's stem, which the rename field selects
        const char *from;
        const char *to;
    };
    // The window opens in the icon view: the list view first, so each case switches.
    const Case cases[] = {
        {"list view", 0x0032, kPKWAtspiRoleTreeTable, "a b", "notes.txt", "a b.txt"},
        {"icon view", 0x0031, kPKWAtspiRoleLayeredPane, "b a", "a b.txt", "b a.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        // The view is made anew; a rename started before it is up would go with the old one.
        // The keys again while it does not come (a window still starting may drop them).
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                _desk.chord(kDeskKeysymControlL, c.viewKey);
                _desk.sync();
                return PKWPrivateSession::waitUntil(
                    [&] {
                        const PKWAtspiObject focused = _focus.focused();
                        return !focused.isNull() &&
                               _bus.role(focused) == std::optional<std::uint32_t>(c.viewRole);
                    },
                    3000);
            },
            kStartMilliseconds * 2))
            << "the " << c.view << " never had the focus";
        const PKWAtspiObject field = openTextField(
            [&] {
                _desk.tap(kKeysymF2);
                _desk.sync();
            },
            c.view,
            // The file selected, in case the view came up anew without it.
            [&] { (void)selectFile(QString::fromUtf8(c.from)); });
        ASSERT_FALSE(field.isNull()) << "the rename field never had the focus\n" << log();
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return _bus.text(field) == std::optional<QString>(QString::fromUtf8(c.from)); },
            kShowMilliseconds))
            << "the rename field reads " << _bus.text(field).value_or(QString()).toStdString();
        typeText(_desk, c.typed);
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return _bus.text(field) == std::optional<QString>(QString::fromUtf8(c.to)); },
            kShowMilliseconds))
            << "the rename field reads \"" << _bus.text(field).value_or(QString()).toStdString()
            << "\"\n"
            << log();
        expectNoPreview("the rename field");
        _desk.tap(kDeskKeysymReturn);
        _desk.sync();
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return QFileInfo::exists(_folder + u'/' + QString::fromUtf8(c.to)); },
            kShowMilliseconds))
            << "the file was not renamed to " << c.to;
        EXPECT_FALSE(QFileInfo::exists(_folder + u'/' + QString::fromUtf8(c.from)));
        expectSpacePreviews(QString::fromUtf8(c.to));
    }

    // The location entry: its text, the folder's path, is selected when it comes up, so the
    // typed text replaces it; Escape leaves it for the view.
    const PKWAtspiObject location = openTextField(
        [&] {
            _desk.chord(kDeskKeysymControlL, kKeysymL);
            _desk.sync();
        },
        "location entry");
    ASSERT_FALSE(location.isNull()) << "the location entry never had the focus\n" << log();
    typeText(_desk, "a b");
    EXPECT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return _bus.text(location) == std::optional<QString>(QStringLiteral("a b")); },
        kShowMilliseconds))
        << "the location entry reads \"" << _bus.text(location).value_or(QString()).toStdString()
        << "\"\n"
        << log();
    expectNoPreview("the location entry");
    _desk.tap(kKeysymEscape);
    _desk.sync();
    expectSpacePreviews(QStringLiteral("b a.txt"));
}

}  // namespace

#include "FocusTypingTest.moc"
