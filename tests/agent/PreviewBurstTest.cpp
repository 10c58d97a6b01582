// SPDX-License-Identifier: MIT
// A burst of previewer requests on a private session bus, answered by the agent through the
// real previewer: whatever the burst holds, the file shown at its end is the last one asked for.
#include "AgentFakes.h"

#include "platform/linux/SessionBusPreviewer.h"
#include "preview/PreviewController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kNautilusName = QStringLiteral("org.gnome.NautilusPreviewer");
const QString kNautilusPath = QStringLiteral("/org/gnome/NautilusPreviewer");
const QString kNautilusInterface = QStringLiteral("org.gnome.NautilusPreviewer2");

// Turns the event loop for about this long.
void turnEventLoop(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

class PreviewBurstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
        }
        ASSERT_FALSE(_bus.address().isEmpty());
        _agentBus = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("agent"));
        _caller = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("caller"));
        ASSERT_TRUE(_agentBus.isConnected() && _caller.isConnected());
        _previewer = PKWMakeSessionBusPreviewer([this] { return _agentBus; });
        _rig = std::make_unique<PKWAgentRig>([this](PKWPorts &ports) {
            ports.previewerRequests = _previewer.get();
            // Every rich document takes a fifth of a second to convert, with the loop turning.
            ports.textutilPath = PKWTestToolPath(QStringLiteral("fake-slow-converter"));
        });
        ASSERT_EQ(_rig->agent->start(), std::nullopt);
    }
    void TearDown() override
    {
        _rig.reset();
        _previewer.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("agent"));
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    }

    // Sends one ShowFile per path without waiting between them, then waits for every answer.
    void sendBurst(const QStringList &paths)
    {
        std::vector<QDBusPendingCall> calls;
        calls.reserve(static_cast<std::size_t>(paths.size()));
        for (const QString &path : paths) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                kNautilusName, kNautilusPath, kNautilusInterface, QStringLiteral("ShowFile"));
            message << QUrl::fromLocalFile(path).toString() << QStringLiteral("x11:0") << false;
            calls.push_back(_caller.asyncCall(message, 10000));
        }
        // The agent answers on this thread: the loop turns while the answers come.
        const auto answered = [&calls] {
            return std::all_of(calls.begin(), calls.end(),
                               [](const QDBusPendingCall &call) { return call.isFinished(); });
        };
        QElapsedTimer clock;
        clock.start();
        while (!answered() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (const QDBusPendingCall &call : calls) {
            ASSERT_TRUE(call.isFinished());
            ASSERT_FALSE(call.isError()) << call.error().message().toStdString();
        }
    }

    PKWPrivateBus _bus;
    QDBusConnection _agentBus{QString()};
    QDBusConnection _caller{QString()};
    std::unique_ptr<PKWPreviewerRequestsPort> _previewer;
    std::unique_ptr<PKWAgentRig> _rig;
    PKWScratchDir _dir;
};

TEST_F(PreviewBurstTest, TheLastRequestOfABurstIsTheFileShown)
{
    constexpr int kRequests = 300;
    constexpr int kRepetitions = 3;
    struct Case {
        const char *name;
        std::vector<int> slowAt;  // the requests for the slow rich document
    };
    const Case cases[] = {
        {"slow first", {0}},
        {"slow in the middle", {kRequests / 2}},
        {"slow last but one", {kRequests - 2}},
        {"slow throughout", {0, 75, 150, 225}},
        {"slow last", {kRequests - 1}},
    };
    const QString slow = _dir.write(QStringLiteral("slow.rtf"), "{\\rtf1 slow}");
    QStringList texts;
    for (int i = 0; i < kRequests; ++i) {
        texts.append(_dir.write(QStringLiteral("file-%1.txt").arg(i), QByteArray::number(i)));
    }
    for (const Case &c : cases) {
        for (int repetition = 0; repetition < kRepetitions; ++repetition) {
            QStringList paths = texts;
            for (const int index : c.slowAt) {
                paths[index] = slow;
            }
            // Start each burst from a shown file that none of its requests asks for.
            _rig->controller.dismissPreview();
            sendBurst(paths);
            // Longer than any show the burst can still have under way.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 10000 && (!_rig->controller.previewVisible() ||
                                               _rig->controller.currentPath() != paths.back())) {
                turnEventLoop(20);
            }
            turnEventLoop(1000);
            EXPECT_EQ(_rig->controller.currentPath(), paths.back())
                << c.name << ", run " << repetition + 1;
            EXPECT_TRUE(_rig->controller.previewVisible()) << c.name << ", run " << repetition + 1;
        }
    }
}

}  // namespace
