// SPDX-License-Identifier: MIT
// The focus watcher against running file managers in a private desktop session: the focus is
// moved through the accessibility bus (GrabFocus) between the location entry and the file
// view, and the watcher's answer and the Space-key decision follow.
#include "AgentDesk.h"
#include "PrivateSession.h"
#include "SessionEnvironment.h"

#include "agent/Agent.h"
#include "platform/FocusedField.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiFileManager.h"
#include "preview/PreviewController.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

constexpr int kAppStartMilliseconds = 20000;
constexpr int kFocusMilliseconds = 10000;

PKWPrivateSession *gSession = nullptr;
QString gSessionError;

const ::testing::Environment *const kSession =
    ::testing::AddGlobalTestEnvironment(new PKWSessionEnvironment(gSession, gSessionError));

// Turns the event loop in short steps until condition holds; the time it took, or -1.
double waitMilliseconds(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMilliseconds) {
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return clock.nsecsElapsed() / 1e6;
}

// The first object under root, depth first, that match accepts.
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

// The agent on the real ports, not started: its Space decision reads the desktop as it is.
struct SessionAgent {
    PKWPorts ports;
    PKWPreviewController controller{ports};
    PKWAgent agent{ports, controller};
};

class FocusInFileManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled()) {
            GTEST_SKIP() << "Xvfb, dbus-daemon, at-spi2-core and openbox are needed";
        }
        ASSERT_NE(gSession, nullptr)
            << "the private session did not start: " << gSessionError.toStdString();
        ASSERT_TRUE(_bus.connect());
    }
    void TearDown() override
    {
        if (_pid != 0) {
            gSession->end(_pid);
        }
    }

    // The application of process pid on the accessibility bus, once it is there.
    PKWAtspiObject applicationOf(qint64 pid)
    {
        PKWAtspiObject application;
        PKWPrivateSession::waitUntil(
            [&] {
                for (const PKWAtspiObject &candidate : _bus.applications()) {
                    if (_bus.processOf(candidate.service) == std::optional<std::uint32_t>(pid)) {
                        application = candidate;
                        return true;
                    }
                }
                return false;
            },
            kAppStartMilliseconds);
        return application;
    }

    bool grabFocus(const PKWAtspiObject &object)
    {
        return _bus.call(object, kPKWAtspiComponent, QStringLiteral("GrabFocus")).toBool();
    }

    // Moves the focus (moveFocus) and waits for the watcher's answer; prints the lag.
    void expectAnswerAfterFocusing(const std::function<bool()> &moveFocus, PKWFocusedField expected,
                                   const char *what)
    {
        PKWFocusedFieldPort &watch = PKWSystemFocusedField();
        watch.followFocus();
        ASSERT_NE(watch.focusedField(), expected) << what << ": the focus is there already";
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(moveFocus()) << what;
        const double lag =
            waitMilliseconds([&] { return watch.focusedField() == expected; }, kFocusMilliseconds);
        ASSERT_GE(lag, 0) << what << ": the watcher never answered " << int(expected)
                          << ", it says " << int(watch.focusedField());
        std::printf("focus on %s: answer after %.2f ms (GrabFocus call included: %.2f ms)\n", what,
                    lag, clock.nsecsElapsed() / 1e6);
    }

    PKWAtspiBus _bus;
    qint64 _pid = 0;
};

TEST_F(FocusInFileManager, StandInLocationEntryIsATextFieldAndItsListIsNot)
{
    PKWSystemFocusedField().followFocus();
    const QString folder = gSession->home() + QStringLiteral("/focus-standin");
    QDir().mkpath(folder);
    QFile(folder + QStringLiteral("/one.txt")).open(QIODevice::WriteOnly);
    _pid = gSession->launch(qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), {folder});
    ASSERT_NE(_pid, 0);
    const PKWAtspiObject application = applicationOf(_pid);
    ASSERT_FALSE(application.isNull()) << "the stand-in never came on the accessibility bus";

    const auto named = [this](std::uint32_t role, const char *name) {
        return [this, role, name](const PKWAtspiObject &object) {
            return _bus.role(object) == std::optional<std::uint32_t>(role) &&
                   _bus.name(object) == QString::fromUtf8(name);
        };
    };
    PKWAtspiObject location;
    PKWAtspiObject files;
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] {
            location = findObject(_bus, application, named(kPKWAtspiRoleText, "Location"));
            files = findObject(_bus, application, named(kPKWAtspiRoleList, "Files"));
            return !location.isNull() && !files.isNull();
        },
        kAppStartMilliseconds));

    SessionAgent live;
    // The stand-in goes by the Finder's name once its window is the active one.
    ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return live.agent.fileManagerIsFrontmost(); },
                                             kAppStartMilliseconds));

    // The list offers no focus action on the bus; Tab leads there from the entry, as a user
    // would go.
    const auto tab = [] { return gSession->run(QStringLiteral("xdotool"), {"key", "Tab"}); };
    for (int round = 0; round < 3; ++round) {
        expectAnswerAfterFocusing([&] { return grabFocus(location); },
                                  PKWFocusedField::editableText, "the location entry");
        EXPECT_FALSE(live.agent.shouldConsumeSpaceKey());
        expectAnswerAfterFocusing(tab, PKWFocusedField::other, "the file list");
        EXPECT_TRUE(live.agent.shouldConsumeSpaceKey());
    }
}

TEST_F(FocusInFileManager, SwitchingFromAnotherApplicationsTextFieldToTheFinderIsFollowed)
{
    PKWFocusedFieldPort &watch = PKWSystemFocusedField();
    watch.followFocus();
    const QString folder = gSession->home() + QStringLiteral("/focus-switch");
    QDir().mkpath(folder);
    _pid = gSession->launch(qEnvironmentVariable("PEEKWELL_FINDER_STANDIN"), {folder});
    ASSERT_NE(_pid, 0);
    ASSERT_FALSE(applicationOf(_pid).isNull());
    PKWDesk desk;
    ASSERT_TRUE(desk.valid());
    // Brings the process's window to the front through the window manager, as a pager would.
    const auto activate = [&desk](qint64 pid) {
        std::vector<PKWDeskWindow> windows;
        if (!PKWPrivateSession::waitUntil([&] { return !(windows = desk.windowsOf(pid)).empty(); },
                                          kAppStartMilliseconds)) {
            return false;
        }
        desk.activate(windows.front().window);
        return PKWPrivateSession::waitUntil(
            [&] { return desk.activeWindow() == windows.front().window; }, kAppStartMilliseconds);
    };
    // Now and then a Qt program just started tells the bus of no focus at all, not even when it
    // gets the keyboard (seen about once in five starts of this one under the sanitizers): such
    // a start is ended and the program started again.
    qint64 textField = 0;
    for (int start = 0; start < 3 && textField == 0; ++start) {
        const qint64 started = gSession->launch(qEnvironmentVariable("PEEKWELL_TEXT_FIELD"),
                                                {gSession->home() + QStringLiteral("/typed.txt")});
        ASSERT_NE(started, 0);
        ASSERT_FALSE(applicationOf(started).isNull());
        ASSERT_TRUE(activate(started));
        if (waitMilliseconds(
                [&] { return watch.focusedFieldOf(started) == PKWFocusedField::editableText; },
                kFocusMilliseconds) >= 0) {
            textField = started;
        } else {
            gSession->end(started);
        }
    }
    ASSERT_NE(textField, 0) << "no start of the text field's program told of its focus";
    SessionAgent live;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(activate(textField));
        EXPECT_GE(
            waitMilliseconds(
                [&] { return watch.focusedFieldOf(textField) == PKWFocusedField::editableText; },
                kFocusMilliseconds),
            0)
            << "the other application's text field: " << int(watch.focusedFieldOf(textField));
        ASSERT_TRUE(activate(_pid));
        // The stand-in's list kept the focus while the other application was in front; the
        // toolkit need not report it again, so the answer is the one kept for the stand-in.
        EXPECT_GE(
            waitMilliseconds([&] { return watch.focusedFieldOf(_pid) == PKWFocusedField::other; },
                             kFocusMilliseconds),
            0)
            << "back in the Finder's file list: " << int(watch.focusedFieldOf(_pid));
        EXPECT_TRUE(live.agent.shouldConsumeSpaceKey());
    }
    gSession->end(textField);
}

TEST_F(FocusInFileManager, CajaLocationEntryIsATextFieldAndItsViewIsNot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("caja")).isEmpty()) {
        GTEST_SKIP() << "caja is not installed";
    }
    PKWFocusedFieldPort &watch = PKWSystemFocusedField();
    watch.followFocus();
    const QString folder = gSession->home() + QStringLiteral("/focus-caja");
    QDir().mkpath(folder);
    QFile(folder + QStringLiteral("/one.txt")).open(QIODevice::WriteOnly);
    _pid = gSession->launch(QStringLiteral("caja"),
                            {QStringLiteral("--no-desktop"), QStringLiteral("--browser"), folder});
    ASSERT_NE(_pid, 0);
    ASSERT_FALSE(applicationOf(_pid).isNull()) << "Caja never came on the accessibility bus";
    PKWDesk desk;
    ASSERT_TRUE(desk.valid());
    std::vector<PKWDeskWindow> windows;
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return !(windows = desk.windowsOf(_pid)).empty(); }, kAppStartMilliseconds));
    desk.activate(windows.front().window);
    ASSERT_TRUE(PKWPrivateSession::waitUntil(
        [&] { return desk.activeWindow() == windows.front().window; }, kAppStartMilliseconds));
    SessionAgent live;
    ASSERT_TRUE(PKWPrivateSession::waitUntil([&] { return live.agent.fileManagerIsFrontmost(); },
                                             kAppStartMilliseconds));

    const auto keys = [](const char *keys) {
        return [keys] { return gSession->run(QStringLiteral("xdotool"), {"key", keys}); };
    };
    const auto settle = [&](PKWFocusedField expected, const char *what) {
        EXPECT_GE(waitMilliseconds([&] { return watch.focusedFieldOf(_pid) == expected; },
                                   kFocusMilliseconds),
                  0)
            << what << ": the watcher says " << int(watch.focusedFieldOf(_pid));
    };
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(keys("ctrl+l")());
        settle(PKWFocusedField::editableText, "location entry");
        EXPECT_FALSE(live.agent.shouldConsumeSpaceKey());
        ASSERT_TRUE(keys("Escape")());
        settle(PKWFocusedField::other, "back in the view from the location entry");
        EXPECT_TRUE(live.agent.shouldConsumeSpaceKey());
    }
    // The rename field (F2) in the icon view, the window's first, and in the list view. A view
    // switched to is made anew: the new one, once it is on the bus, is given the focus and the
    // file is selected through the bus (Caja crashes on a select-all that comes while it is
    // still replacing the old view), then F2, again when it came too early.
    const PKWAtspiObject application = applicationOf(_pid);
    const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
    const QString file = folder + QStringLiteral("/one.txt");
    struct View {
        const char *keys;
        std::uint32_t role;
        const char *name;
    };
    const View views[] = {{"ctrl+1", kPKWAtspiRoleLayeredPane, "Icon View"},
                          {"ctrl+2", kPKWAtspiRoleTreeTable, "List View"}};
    for (const View &v : views) {
        SCOPED_TRACE(v.name);
        ASSERT_TRUE(keys(v.keys)());
        PKWAtspiObject view;
        ASSERT_TRUE(PKWPrivateSession::waitUntil(
            [&] {
                view = findObject(_bus, application, [&](const PKWAtspiObject &object) {
                    const std::optional<PKWAtspiStates> states = _bus.states(object);
                    return _bus.role(object) == std::optional<std::uint32_t>(v.role) &&
                           _bus.name(object) == QString::fromUtf8(v.name) && states &&
                           states->has(kPKWAtspiStateShowing);
                });
                return !view.isNull();
            },
            kAppStartMilliseconds))
            << "the view is not on the accessibility bus";
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(PKWPrivateSession::waitUntil(
                [&] {
                    (void)grabFocus(view);
                    (void)atspi->selectPath(file);
                    return keys("F2")() && waitMilliseconds(
                                               [&] {
                                                   return watch.focusedFieldOf(_pid) ==
                                                          PKWFocusedField::editableText;
                                               },
                                               2000) >= 0;
                },
                kFocusMilliseconds * 2))
                << "rename field: the watcher says " << int(watch.focusedFieldOf(_pid));
            EXPECT_FALSE(live.agent.shouldConsumeSpaceKey());
            ASSERT_TRUE(keys("Escape")());
            settle(PKWFocusedField::other, "back in the view from the rename field");
            EXPECT_TRUE(live.agent.shouldConsumeSpaceKey());
        }
    }
}

}  // namespace
