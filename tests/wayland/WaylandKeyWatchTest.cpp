// SPDX-License-Identifier: MIT
// The key watch on Wayland, in a private headless sway session with no X display: the
// accessibility registry's keystroke listener against native file managers whose toolkit
// forwards their keys (GTK 3's Thunar and Nemo), and the real agent starting there.
//
// What Space did in Thunar's file view is read back through the accessibility bus: a Space
// that reaches the view starts its type-ahead search, a focused text field holding " ".
#include "WaylandSession.h"

#include "platform/FocusedField.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiFileManager.h"
#include "platform/linux/AtspiKeyWatch.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kAppStartMilliseconds = 20000;
constexpr int kKeyMilliseconds = 5000;

const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");

class WaylandSessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!PKWWaylandSession::programsInstalled()) {
            return;
        }
        session = std::make_unique<PKWWaylandSession>();
        if (!session->start()) {
            error = session->error();
            session.reset();
        }
    }
    void TearDown() override { session.reset(); }

    std::unique_ptr<PKWWaylandSession> session;
    QString error;
};

auto *const gEnvironment = static_cast<WaylandSessionEnvironment *>(
    ::testing::AddGlobalTestEnvironment(new WaylandSessionEnvironment));

// The text of the focused editable field of the application named name; nothing when none
// has the focus.
std::optional<QString> focusedTextOf(const QString &name)
{
    PKWAtspiBus bus;
    if (!bus.connect()) {
        return std::nullopt;
    }
    for (const PKWAtspiObject &application : bus.applications()) {
        if (bus.name(application).compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        std::vector<PKWAtspiObject> toVisit{application};
        for (int budget = 3000; !toVisit.empty() && budget > 0; --budget) {
            const PKWAtspiObject object = toVisit.back();
            toVisit.pop_back();
            const std::optional<PKWAtspiStates> states = bus.states(object);
            if (states && states->has(kPKWAtspiStateFocused) &&
                states->has(kPKWAtspiStateEditable)) {
                return bus.text(object);
            }
            if (states && !states->has(kPKWAtspiStateShowing) && !(object == application)) {
                continue;
            }
            for (const PKWAtspiObject &child : bus.children(object)) {
                toVisit.push_back(child);
            }
        }
    }
    return std::nullopt;
}

// A native file manager: its program, its window's app_id and its name on the accessibility bus
// (none: not waited for).
struct FileManager {
    const char *name;
    const char *program;
    std::vector<const char *> arguments;  // before the folder
    const char *appId;
    const char *busName;
};

void PrintTo(const FileManager &fileManager, std::ostream *out)
{
    *out << fileManager.name;
}

// Thunar's Space starts its type-ahead search, PCManFM-Qt's selects the current item or opens
// its filter bar, Dolphin's starts its selection mode; Nemo's shows nothing (Nemo asks a
// previewer on the session bus).
const FileManager kThunar = {"Thunar", "thunar", {}, "thunar", "thunar"};
const FileManager kNemo = {"Nemo", "nemo", {"--no-desktop"}, "nemo", "nemo"};
const FileManager kPcmanfmQt = {"PCManFMQt", "pcmanfm-qt", {}, "pcmanfm-qt", "pcmanfm-qt"};
const FileManager kDolphin = {"Dolphin", "dolphin", {"--new-window"}, "org.kde.dolphin", "dolphin"};
const FileManager kNautilus = {
    "Nautilus", "nautilus", {"--new-window", "--select"}, "org.gnome.Nautilus", nullptr};

// A file manager window on a folder of four files, its view focused.
class NativeFileManager : public ::testing::Test {
protected:
    // Opened on the folder, or on entry in it where given (after the arguments).
    void start(const FileManager &fileManager, const char *entry = nullptr)
    {
        if (!PKWWaylandSession::programsInstalled()) {
            GTEST_SKIP() << "sway, wtype, dbus-daemon, at-spi2-core and unshare are needed";
        }
        const QString program = QString::fromUtf8(fileManager.program);
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            GTEST_SKIP() << fileManager.program << " is not installed";
        }
        ASSERT_NE(gEnvironment->session, nullptr)
            << "the Wayland session did not start: " << gEnvironment->error.toStdString();
        _session = gEnvironment->session.get();
        const QString folder = _session->home() + QStringLiteral("/files");
        QDir().mkpath(folder);
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            QFile file(folder + u'/' + QString::fromUtf8(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("text\n");
        }
        QStringList arguments;
        for (const char *argument : fileManager.arguments) {
            arguments << QString::fromUtf8(argument);
        }
        _pid = _session->launch(
            program, arguments << (entry ? folder + u'/' + QString::fromUtf8(entry) : folder));
        ASSERT_NE(_pid, 0);
        ASSERT_TRUE(PKWWaylandSession::waitUntil(
            [&] { return _session->hasFocusedWindow(QString::fromUtf8(fileManager.appId)); },
            kAppStartMilliseconds))
            << "no window of " << fileManager.name << " came";
        // Its bridge on the accessibility bus, and the view ready for keys.
        ASSERT_TRUE(!fileManager.busName ||
                    PKWWaylandSession::waitUntil(
                        [&] {
                            PKWAtspiBus bus;
                            if (!bus.connect()) {
                                return false;
                            }
                            for (const PKWAtspiObject &application : bus.applications()) {
                                if (bus.name(application) ==
                                    QString::fromUtf8(fileManager.busName)) {
                                    return true;
                                }
                            }
                            return false;
                        },
                        kAppStartMilliseconds));
        QThread::msleep(1500);
    }
    void TearDown() override
    {
        _watch.reset();
        if (_session && _pid) {
            _session->end(_pid);
        }
    }

    // Starts and enables the AT-SPI watch, deciding every press as decision.
    void watch(PKWKeyDecision decision)
    {
        _watch = PKWWaylandKeyWatch().startWatching(
            [this, decision](const PKWKeyPress &press) {
                _presses.push_back(press);
                return decision;
            },
            [this] { ++_timeouts; });
        ASSERT_NE(_watch, nullptr) << "no key watch on the accessibility bus";
        _watch->setEnabled(true);
        ASSERT_TRUE(_watch->isEnabled());
    }

    bool pressSpace()
    {
        const std::size_t before = _presses.size();
        if (!_session->type({QStringLiteral("-k"), QStringLiteral("space")})) {
            return false;
        }
        return PKWWaylandSession::waitUntil([&] { return _presses.size() > before; },
                                            kKeyMilliseconds);
    }

    // Lets Thunar act on what it got.
    static void settle()
    {
        PKWWaylandSession::waitUntil([] { return false; }, 700);
    }

    PKWWaylandSession *_session = nullptr;
    qint64 _pid = 0;
    std::unique_ptr<PKWKeyWatch> _watch;
    std::vector<PKWKeyPress> _presses;
    int _timeouts = 0;
};

class NativeViews : public NativeFileManager, public ::testing::WithParamInterface<FileManager> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty()) {
            GTEST_SKIP() << "grim is needed";
        }
        start(GetParam());
    }

    // The whole screen, as grim takes it.
    QImage screen()
    {
        const QString path = _session->home() + QStringLiteral("/screen.png");
        if (!_session->run(QStringLiteral("grim"), {path})) {
            return {};
        }
        return QImage(path);
    }
};

// Every file manager whose toolkit forwards its keys (measured on Wayland: GTK 3's Thunar and
// Nemo, Qt 5's PCManFM-Qt and Dolphin; not GTK 4's Nautilus). Qt's bridge forwards only while
// some client listens to its events: the watch does.
TEST_P(NativeViews, SpaceInTheFileViewReachesTheDecisionAndATakeKeepsItFromTheView)
{
    watch(PKWKeyDecision::take);
    const QImage before = screen();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(pressSpace()) << "the press did not reach the decision";
    ASSERT_EQ(_presses.size(), 1U);
    const PKWKeyPress &press = _presses.front();
    EXPECT_TRUE(press.isSpace);
    EXPECT_FALSE(press.shift || press.control || press.alt || press.super || press.autoRepeat);
    settle();
    EXPECT_TRUE(screen() == before) << "the file manager acted on a Space that was taken";
    EXPECT_TRUE(_watch->isEnabled());
    EXPECT_EQ(_timeouts, 0);
}

// Those whose Space shows on the screen.
class ShowingViews : public NativeViews {};

TEST_P(ShowingViews, APassedSpaceReachesTheView)
{
    watch(PKWKeyDecision::pass);
    const QImage before = screen();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(pressSpace());
    settle();
    EXPECT_FALSE(screen() == before) << "a Space passed on did not reach the file manager";
}

std::string fileManagerName(const ::testing::TestParamInfo<FileManager> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(ForwardingTheirKeys, NativeViews,
                         ::testing::Values(kThunar, kNemo, kPcmanfmQt, kDolphin), fileManagerName);
INSTANTIATE_TEST_SUITE_P(ForwardingTheirKeys, ShowingViews,
                         ::testing::Values(kThunar, kPcmanfmQt, kDolphin), fileManagerName);

// A text field of a file manager: the keys (wtype's arguments) that put the focus there before a
// space is typed, and what the field holds before the space (nothing: not checked whole).
struct TextField {
    FileManager fileManager;
    const char *field;
    std::vector<const char *> keys;
    const char *textBefore;
};

void PrintTo(const TextField &field, std::ostream *out)
{
    *out << field.fileManager.name << ' ' << field.field;
}

class TextFields : public NativeFileManager, public ::testing::WithParamInterface<TextField> {
protected:
    void SetUp() override { start(GetParam().fileManager); }
};

// The text-field rule as the agent applies it, from the focus it follows on the accessibility
// bus: a press whose focus is in an editable text field is passed on, any other taken.
TEST_P(TextFields, ASpaceTypedIntoATextFieldStaysThere)
{
    PKWFocusedFieldPort &focus = PKWSystemFocusedField();
    focus.followFocus();
    std::vector<PKWFocusedField> fields;
    _watch = PKWWaylandKeyWatch().startWatching(
        [&](const PKWKeyPress &press) {
            _presses.push_back(press);
            fields.push_back(focus.focusedField());
            return fields.back() == PKWFocusedField::editableText ? PKWKeyDecision::pass
                                                                  : PKWKeyDecision::take;
        },
        [this] { ++_timeouts; });
    ASSERT_NE(_watch, nullptr);
    _watch->setEnabled(true);
    // The file manager's bridge hears that focus events are wanted.
    settle();
    // The keys, then time for the focus to be reported, and the space, from one keyboard (a new
    // one would take the focus anew): wtype runs while this thread follows the focus.
    QStringList keys;
    for (const char *key : GetParam().keys) {
        keys << QString::fromUtf8(key);
    }
    keys << QStringLiteral("-s") << QStringLiteral("1500") << QStringLiteral("-k")
         << QStringLiteral("space");
    ASSERT_NE(_session->launch(QStringLiteral("wtype"), keys), 0);
    ASSERT_TRUE(PKWWaylandSession::waitUntil([&] { return !_presses.empty(); }, kKeyMilliseconds))
        << "a space typed into a text field was not seen";
    settle();
    EXPECT_EQ(fields.front(), PKWFocusedField::editableText);
    const std::optional<QString> text =
        focusedTextOf(QString::fromUtf8(GetParam().fileManager.busName));
    ASSERT_TRUE(text.has_value()) << "no text field has the focus";
    EXPECT_TRUE(text->endsWith(u' ')) << "the field lost the space: " << text->toStdString();
    if (GetParam().textBefore) {
        EXPECT_EQ(*text, QString::fromUtf8(GetParam().textBefore) + u' ');
    }
    EXPECT_EQ(_timeouts, 0);
}

// Dolphin's location bar is an editable combo box: Qt's bridge tells the focus for the combo
// box, not for the line edit in it.
INSTANTIATE_TEST_SUITE_P(
    FileManagers, TextFields,
    ::testing::Values(
        TextField{kThunar, "type-ahead", {"x"}, "x"},
        TextField{kThunar, "location bar", {"-M", "ctrl", "-k", "l", "-m", "ctrl"}, nullptr},
        TextField{kNemo, "type-ahead", {"x"}, "x"},
        TextField{kPcmanfmQt,
                  "location bar",
                  {"-M", "ctrl", "-k", "l", "-m", "ctrl", "-k", "End"},
                  nullptr},
        TextField{kDolphin,
                  "location bar",
                  {"-M", "ctrl", "-k", "l", "-m", "ctrl", "-k", "End"},
                  nullptr}),
    [](const ::testing::TestParamInfo<TextField> &info) {
        std::string name = std::string(info.param.fileManager.name) + info.param.field;
        std::erase(name, ' ');
        std::erase(name, '-');
        return name;
    });

class NativeThunar : public NativeFileManager {
protected:
    void SetUp() override { start(kThunar); }
};

TEST_F(NativeThunar, ATakenSpaceKeepsItFromThunar)
{
    watch(PKWKeyDecision::take);
    ASSERT_TRUE(pressSpace()) << "the press did not reach the decision";
    settle();
    EXPECT_EQ(focusedTextOf(QStringLiteral("thunar")), std::nullopt)
        << "Thunar acted on a Space that was taken: its type-ahead search opened";
}

TEST_F(NativeThunar, APassedSpaceReachesThunarAndADisabledWatchDecidesNothing)
{
    watch(PKWKeyDecision::pass);
    // Two presses from one keyboard: each new keyboard of wtype's takes Thunar's keyboard focus
    // anew, which closes its type-ahead field.
    const QStringList twoSpaces = {QStringLiteral("-k"), QStringLiteral("space"),
                                   QStringLiteral("-s"), QStringLiteral("300"),
                                   QStringLiteral("-k"), QStringLiteral("space")};
    ASSERT_TRUE(_session->type(twoSpaces));
    settle();
    ASSERT_EQ(_presses.size(), 2U);
    EXPECT_FALSE(_presses[1].autoRepeat) << "a press after its release counted as auto-repeat";
    EXPECT_EQ(focusedTextOf(QStringLiteral("thunar")), QStringLiteral("  "))
        << "the Spaces passed on did not reach Thunar's type-ahead search";
    _watch->setEnabled(false);
    EXPECT_FALSE(_watch->isEnabled());
    ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("Escape")}));
    ASSERT_TRUE(_session->type(twoSpaces));
    settle();
    EXPECT_EQ(_presses.size(), 2U) << "a disabled watch decided a press";
    EXPECT_EQ(focusedTextOf(QStringLiteral("thunar")), QStringLiteral("  "));
}

// A decision that does not come in time: the press goes on, the watch turns off, and its owner
// hears of it from its event loop.
TEST_F(NativeThunar, ADecisionTooLatePassesThePressAndDisablesTheWatch)
{
    _watch = PKWWaylandKeyWatch().startWatching(
        [this](const PKWKeyPress &press) {
            _presses.push_back(press);
            QThread::msleep(3 * kPKWAtspiKeyAnswerBound.count());
            return PKWKeyDecision::take;
        },
        [this] { ++_timeouts; });
    ASSERT_NE(_watch, nullptr);
    _watch->setEnabled(true);
    ASSERT_TRUE(pressSpace());
    ASSERT_TRUE(PKWWaylandSession::waitUntil([&] { return _timeouts == 1; }, kKeyMilliseconds));
    EXPECT_FALSE(_watch->isEnabled());
    settle();
    EXPECT_EQ(focusedTextOf(QStringLiteral("thunar")), QStringLiteral(" "))
        << "the late press was not passed on";
}

// The agent in a Wayland session with no X display: it starts, logs its start line and keeps
// running, never showing the fatal alert.
// The real agent against native Thunar: a Space in the file view previews the selected file and
// never reaches Thunar; an arrow steps to the next file and Thunar's selection follows; Space
// closes the preview, and no file manager is started for the focus to go back to.
TEST_F(NativeThunar, TheAgentPreviewsTheSelectionOnSpace)
{
    const QString program = qEnvironmentVariable("PEEKWELL_BINARY");
    ASSERT_FALSE(program.isEmpty());
    const qint64 agent = _session->launch(program, {QStringLiteral("--agent")});
    ASSERT_NE(agent, 0);
    const auto log = [&] {
        QFile file(_session->logPath(program));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(PKWWaylandSession::waitUntil([&] { return log().contains(kStartLine); },
                                             kAppStartMilliseconds))
        << log().toStdString();
    // The details view (Thunar's icon view shows no items on the bus), b.txt selected through
    // its type-ahead search, the search closed, time for the agent to see Thunar in front with
    // its view focused, and Space, from one keyboard.
    QStringList keys;
    for (const char *key : {"-M", "ctrl", "-k", "2", "-m", "ctrl", "-s", "1000", "b", "-s", "500",
                            "-k", "Escape", "-s", "2500", "-k", "space"}) {
        keys << QString::fromUtf8(key);
    }
    ASSERT_NE(_session->launch(QStringLiteral("wtype"), keys), 0);
    const auto previewShown = [&] {
        return _session
            ->output(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")})
            .contains("\"name\": \"b.txt\"");
    };
    ASSERT_TRUE(PKWWaylandSession::waitUntil(previewShown, kAppStartMilliseconds))
        << log().toStdString();
    EXPECT_EQ(focusedTextOf(QStringLiteral("thunar")), std::nullopt)
        << "the Space reached Thunar: its type-ahead search opened";

    const auto tree = [&] {
        return _session->output(QStringLiteral("swaymsg"),
                                {QStringLiteral("-t"), QStringLiteral("get_tree")});
    };
    const auto windowNamed = [&](const char *name) {
        return tree().contains("\"name\": \"" + QByteArray(name) + "\"");
    };
    const qsizetype fileManagerWindows = tree().count("\"app_id\": \"thunar\"");
    ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("Right")}));
    EXPECT_TRUE(PKWWaylandSession::waitUntil(
        [&] { return windowNamed("c.txt") && !windowNamed("b.txt"); }, kKeyMilliseconds))
        << "the arrow did not step to the next file";
    ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("space")}));
    EXPECT_TRUE(
        PKWWaylandSession::waitUntil([&] { return !windowNamed("c.txt"); }, kKeyMilliseconds))
        << "Space did not close the preview";
    // The focus goes back to Thunar by the compositor: nothing was started for it.
    EXPECT_TRUE(PKWWaylandSession::waitUntil(
        [&] { return _session->hasFocusedWindow(QStringLiteral("thunar")); }, kKeyMilliseconds));
    EXPECT_EQ(tree().count("\"app_id\": \"thunar\""), fileManagerWindows);
    EXPECT_FALSE(tree().contains("nautilus")) << "a file manager was started on dismissal";
    // Thunar's selection followed the step: the next Space previews the file stepped to.
    ASSERT_TRUE(_session->type({QStringLiteral("-s"), QStringLiteral("1500"), QStringLiteral("-k"),
                                QStringLiteral("space")}));
    EXPECT_TRUE(
        PKWWaylandSession::waitUntil([&] { return windowNamed("c.txt"); }, kAppStartMilliseconds))
        << "the selection did not follow the step\n"
        << log().toStdString();
    ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("Escape")}));
    EXPECT_TRUE(
        PKWWaylandSession::waitUntil([&] { return !windowNamed("c.txt"); }, kKeyMilliseconds));
    _session->end(agent);
}

// The real agent against a native file manager: how it is driven to select b.txt. Space reaches
// the agent through its key watch (PCManFM-Qt, Dolphin), or the file manager keeps it and calls
// the agent's previewer (Nemo, Nautilus).
struct AgentCase {
    FileManager fileManager;
    // wtype's arguments that select b.txt in the view and leave the focus there; none: b.txt is
    // selected over the accessibility bus.
    std::vector<const char *> selectB;
    // Started on b.txt (its arguments end in one that selects it).
    bool startsOnB = false;
    // An arrow in the preview steps to the next file and the file manager's selection follows.
    bool steps = true;
};

void PrintTo(const AgentCase &agentCase, std::ostream *out)
{
    *out << agentCase.fileManager.name;
}

class AgentWithNative : public NativeFileManager, public ::testing::WithParamInterface<AgentCase> {
protected:
    void SetUp() override
    {
        start(GetParam().fileManager, GetParam().startsOnB ? "b.txt" : nullptr);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const QString program = qEnvironmentVariable("PEEKWELL_BINARY");
        ASSERT_FALSE(program.isEmpty());
        // The log gathers every run of the program: this run's part starts here.
        _logStart = log().size();
        _agent = _session->launch(program, {QStringLiteral("--agent")});
        ASSERT_NE(_agent, 0);
        ASSERT_TRUE(PKWWaylandSession::waitUntil([&] { return log().contains(kStartLine); },
                                                 kAppStartMilliseconds))
            << log().toStdString();
    }
    void TearDown() override
    {
        if (_session && _agent) {
            _session->end(_agent);
        }
        NativeFileManager::TearDown();
    }

    // This run's log.
    QString log() const
    {
        QFile file(_session->logPath(qEnvironmentVariable("PEEKWELL_BINARY")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).mid(_logStart)
                                              : QString();
    }
    // The windows' names, for a failure.
    std::string windows()
    {
        QStringList names;
        for (const QByteArray &line : tree().split('\n')) {
            if (line.contains("\"name\"")) {
                names << QString::fromUtf8(line.trimmed());
            }
        }
        return names.join(u' ').toStdString();
    }
    QByteArray tree()
    {
        return _session->output(QStringLiteral("swaymsg"),
                                {QStringLiteral("-t"), QStringLiteral("get_tree")});
    }
    bool windowNamed(const char *name)
    {
        return tree().contains("\"name\": \"" + QByteArray(name) + "\"");
    }
    // The keys selecting b.txt, time for the agent to see the file manager in front, then Space,
    // from one keyboard.
    void selectBAndPressSpace()
    {
        if (GetParam().selectB.empty() && !GetParam().startsOnB) {
            const QString b = _session->home() + QStringLiteral("/files/b.txt");
            ASSERT_TRUE(PKWWaylandSession::waitUntil(
                [&] { return _fileManager.selectPath(b) && _fileManager.selectionPath() == b; },
                kAppStartMilliseconds))
                << "b.txt could not be selected over the accessibility bus";
        }
        QStringList keys;
        for (const char *key : GetParam().selectB) {
            keys << QString::fromUtf8(key);
        }
        keys << QStringLiteral("-s") << QStringLiteral("2500") << QStringLiteral("-k")
             << QStringLiteral("space");
        ASSERT_NE(_session->launch(QStringLiteral("wtype"), keys), 0);
    }

    qint64 _agent = 0;
    qsizetype _logStart = 0;
    PKWAtspiFileManager _fileManager;
};

// Space in the file view previews the selected file; an arrow in the preview steps to the next
// file and the file manager's selection follows; Space closes the preview, the focus goes back to
// the file manager by the compositor, and no file manager is started for it.
TEST_P(AgentWithNative, SpacePreviewsTheSelectionAndSpaceClosesIt)
{
    const QString appId = QString::fromUtf8(GetParam().fileManager.appId);
    const qsizetype fileManagerWindows = tree().count("\"app_id\": \"" + appId.toUtf8() + "\"");
    selectBAndPressSpace();
    ASSERT_TRUE(
        PKWWaylandSession::waitUntil([&] { return windowNamed("b.txt"); }, kAppStartMilliseconds))
        << log().toStdString() << windows();
    const char *shown = "b.txt";
    if (GetParam().steps) {
        ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("Right")}));
        EXPECT_TRUE(PKWWaylandSession::waitUntil(
            [&] { return windowNamed("c.txt") && !windowNamed("b.txt"); }, kKeyMilliseconds))
            << "the arrow did not step to the next file: " << windows();
        EXPECT_TRUE(PKWWaylandSession::waitUntil(
            [&] {
                return _fileManager.selectionPath() ==
                       _session->home() + QStringLiteral("/files/c.txt");
            },
            kKeyMilliseconds))
            << "the file manager's selection did not follow the step";
        shown = "c.txt";
    }
    ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("space")}));
    EXPECT_TRUE(PKWWaylandSession::waitUntil([&] { return !windowNamed(shown); }, kKeyMilliseconds))
        << "Space did not close the preview\n"
        << log().toStdString() << windows();
    EXPECT_TRUE(PKWWaylandSession::waitUntil([&] { return _session->hasFocusedWindow(appId); },
                                             kKeyMilliseconds));
    EXPECT_EQ(tree().count("\"app_id\": \"" + appId.toUtf8() + "\""), fileManagerWindows)
        << "a file manager window was opened";
    if (!GetParam().steps) {
        return;
    }
    // The selection followed the step: the next Space previews the file stepped to.
    ASSERT_TRUE(_session->type({QStringLiteral("-s"), QStringLiteral("1500"), QStringLiteral("-k"),
                                QStringLiteral("space")}));
    EXPECT_TRUE(
        PKWWaylandSession::waitUntil([&] { return windowNamed("c.txt"); }, kAppStartMilliseconds))
        << "the Space after the dismissal previewed nothing, or not the file stepped to\n"
        << log().toStdString() << windows();
    ASSERT_TRUE(_session->type({QStringLiteral("-k"), QStringLiteral("Escape")}));
    EXPECT_TRUE(
        PKWWaylandSession::waitUntil([&] { return !windowNamed("c.txt"); }, kKeyMilliseconds));
}

// PCManFM-Qt and Dolphin are given b.txt over the accessibility bus; Nemo's type-ahead search
// selects b.txt and Escape closes it; Nautilus is started on b.txt, selected.
INSTANTIATE_TEST_SUITE_P(FileManagers, AgentWithNative,
                         ::testing::Values(AgentCase{kPcmanfmQt, {}}, AgentCase{kDolphin, {}},
                                           AgentCase{kNemo, {"b", "-s", "500", "-k", "Escape"}},
                                           AgentCase{kNautilus, {}, true}),
                         [](const ::testing::TestParamInfo<AgentCase> &info) {
                             return info.param.fileManager.name;
                         });

TEST(WaylandAgent, StartsWithoutAnXDisplay)
{
    if (!PKWWaylandSession::programsInstalled()) {
        GTEST_SKIP() << "sway, wtype, dbus-daemon, at-spi2-core and unshare are needed";
    }
    ASSERT_NE(gEnvironment->session, nullptr)
        << "the Wayland session did not start: " << gEnvironment->error.toStdString();
    PKWWaylandSession &session = *gEnvironment->session;
    const QString program = qEnvironmentVariable("PEEKWELL_BINARY");
    ASSERT_FALSE(program.isEmpty());
    const qint64 pid = session.launch(program, {QStringLiteral("--agent")});
    ASSERT_NE(pid, 0);
    const auto log = [&] {
        QFile file(session.logPath(program));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // A window's name, for a failure: an alert in place of the start.
    const auto windows = [&] {
        const QByteArray tree = session.output(QStringLiteral("swaymsg"),
                                               {QStringLiteral("-t"), QStringLiteral("get_tree")});
        QStringList names;
        for (const QByteArray &line : tree.split('\n')) {
            if (line.contains("\"name\"")) {
                names << QString::fromUtf8(line.trimmed());
            }
        }
        return names.join(u'\n').toStdString();
    };
    EXPECT_TRUE(PKWWaylandSession::waitUntil([&] { return log().contains(kStartLine); },
                                             kAppStartMilliseconds))
        << log().toStdString() << "windows:\n"
        << windows();
    PKWWaylandSession::waitUntil([] { return false; }, 2000);
    EXPECT_TRUE(session.running(pid)) << "the agent ended:\n" << log().toStdString();
    // The fatal alert is a window of the program's name.
    EXPECT_EQ(windows().find("\"name\": \"Peekwell\""), std::string::npos) << "an alert came up:\n"
                                                                           << log().toStdString();
    session.end(pid);
}

}  // namespace
