// SPDX-License-Identifier: MIT
// The previewer that Nautilus and Nemo call, on a private session bus, against a small fake
// caller that sends what those file managers send.
#include "platform/linux/SessionBusPreviewer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// Runs the previewer port and a caller as two connections on one private bus, both served by the
// test's own thread. A request leaves the caller's connection, crosses the bus and reaches the
// handlers given to the port's start(), which record it for the test to compare. Because both ends
// share a thread, the event loop has to turn before a result can be seen, either inside a blocking
// call or in waitUntil. The port claims its bus names in start(), so a test that needs a name held
// beforehand registers it first. The last test needs no bus and checks only how window handles are
// parsed.
const QString kNautilusName = QStringLiteral("org.gnome.NautilusPreviewer");
const QString kNautilusPath = QStringLiteral("/org/gnome/NautilusPreviewer");
const QString kNautilusInterface = QStringLiteral("org.gnome.NautilusPreviewer2");
const QString kNemoName = QStringLiteral("org.nemo.Preview");
const QString kNemoPath = QStringLiteral("/org/nemo/Preview");

const PKWFrontApplication kNemo{QStringLiteral("Nemo"), QStringLiteral("nemo"), true, 0};
const PKWFrontApplication kNautilus{QStringLiteral("Org.gnome.Nautilus"),
                                    QStringLiteral("org.gnome.Nautilus"), true, 0};
// A file manager with no previewer name of its own here: the case where previewsOnItsOwn must
// answer false.
const PKWFrontApplication kCaja{QStringLiteral("Caja"), QStringLiteral("caja"), true, 0};

// Checks the condition before the clock, so one that already holds costs no wait, and gives up
// after 10 seconds. Conditions are evaluated again on every turn and must bear being repeated.
template <typename Condition>
bool waitUntil(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The URI, closeIfShown, the X window and the activation token of one request.
using Shown = std::tuple<QString, bool, std::uint32_t, QString>;

// Keeps the signals it receives as whole messages, so the slot fits whatever arguments a signal
// carries. QDBusConnection::connect finds the slot by its text name, which needs the meta-object
// and therefore the moc include at the end.
class SignalRecorder : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void received(const QDBusMessage &message) { messages.append(message); }

public:
    QList<QDBusMessage> messages;
};

class SessionBusPreviewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the daemon the test body is skipped, but TearDown still runs, so it has to cope
        // with a previewer that was not made.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
        }
        ASSERT_FALSE(_bus.address().isEmpty());
        _previewerBus = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("previewer"));
        _caller = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("caller"));
        ASSERT_TRUE(_previewerBus.isConnected() && _caller.isConnected());
        // The port gets the fixture's own connection, so a test can tell that the port owns a name
        // by comparing the owner with _previewerBus.baseService().
        _previewer = PKWMakeSessionBusPreviewer([this] { return _previewerBus; });
    }
    void TearDown() override
    {
        // The port goes while its connection is still open. The connections are then dropped by
        // name, because connectToBus returns an existing connection of the same name, and the next
        // test would otherwise get one tied to this test's bus.
        _previewer.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("previewer"));
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    }

    // Left out of SetUp because one test must take a name first and another passes its own
    // handlers. A failed assertion here ends this helper, not the test that called it.
    void start()
    {
        ASSERT_TRUE(_previewer->start(
            {[this](const QString &uri, bool closeIfShown, std::uint32_t window,
                    const QString &token) { shown.emplace_back(uri, closeIfShown, window, token); },
             [this] { ++closes; }}));
    }
    QDBusMessage call(const QString &name, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(name, path, interface, method);
        message.setArguments(arguments);
        // BlockWithGui keeps the event loop turning while the call waits. The previewer answers on
        // this same thread, so a plain blocking call would hold up the very reply it waits for
        // until the 5 second limit.
        return _caller.call(message, QDBus::BlockWithGui, 5000);
    }
    QVariant nautilusProperty(const QString &property)
    {
        const QDBusMessage reply =
            call(kNautilusName, kNautilusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {kNautilusInterface, property});
        // Properties.Get wraps its value in a D-Bus variant, which is unwrapped here. A reply
        // without arguments gives an invalid QVariant, which matches none of the expected values.
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().front().value<QDBusVariant>().variant();
    }
    // Gives the owner's unique name, the same form as baseService(), or an empty string when
    // nobody owns the name.
    QString ownerOf(const QString &name) { return _caller.interface()->serviceOwner(name).value(); }

    PKWPrivateBus _bus;
    // QDBusConnection has no default constructor; an empty name makes an unconnected one that
    // SetUp replaces.
    QDBusConnection _previewerBus{QString()};
    QDBusConnection _caller{QString()};
    std::unique_ptr<PKWPreviewerRequestsPort> _previewer;
    std::vector<Shown> shown;
    int closes = 0;
    SignalRecorder _signals;
};

TEST_F(SessionBusPreviewerTest, NautilusShowFileInBothFormsCloseAndTheProperties)
{
    start();
    ASSERT_EQ(ownerOf(kNautilusName), _previewerBus.baseService());
    const QString uri = QStringLiteral("file:///home/u/a%20b.txt");
    // Older callers send three arguments, newer ones an activation token too.
    EXPECT_EQ(call(kNautilusName, kNautilusPath, kNautilusInterface, QStringLiteral("ShowFile"),
                   {uri, QStringLiteral("x11:3a00007"), false})
                  .type(),
              QDBusMessage::ReplyMessage);
    // A Wayland handle names no X window, so 0 is expected for it below, while the token and
    // closeIfShown pass through unchanged.
    EXPECT_EQ(call(kNautilusName, kNautilusPath, kNautilusInterface, QStringLiteral("ShowFile"),
                   {uri, QStringLiteral("wayland:abc"), true, QStringLiteral("token")})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(
        call(kNautilusName, kNautilusPath, kNautilusInterface, QStringLiteral("Close")).type(),
        QDBusMessage::ReplyMessage);
    // A Nautilus that started before the agent calls the name it falls back to.
    EXPECT_EQ(call(QStringLiteral("org.gnome.NautilusPreviewer.Devel"),
                   QStringLiteral("/org/gnome/NautilusPreviewer/Devel"), kNautilusInterface,
                   QStringLiteral("ShowFile"), {uri, QStringLiteral("x11:1"), false, QString()})
                  .type(),
              QDBusMessage::ReplyMessage);
    // Waits for the counts rather than relying on the replies, so it does not matter whether a
    // handler runs before or after its call is answered.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 3 && closes == 1; }));
    EXPECT_EQ(shown, (std::vector<Shown>{{uri, false, 0x3a00007u, QString()},
                                         {uri, true, 0u, QStringLiteral("token")},
                                         {uri, false, 1u, QString()}}));
    // The property holds the latest request's handle as the text that was sent, not the parsed
    // number, even though that request came in through the other name and path.
    EXPECT_EQ(nautilusProperty(QStringLiteral("ParentHandle")), QStringLiteral("x11:1"));

    // Callers keep Visible cached from the change signal.
    EXPECT_EQ(nautilusProperty(QStringLiteral("Visible")), QVariant(false));
    ASSERT_TRUE(_caller.connect(
        kNautilusName, kNautilusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &_signals, SLOT(received(QDBusMessage))));
    // Must follow the subscription above: a signal sent before it would not reach the recorder.
    _previewer->setPreviewVisible(true);
    ASSERT_TRUE(waitUntil([&] { return !_signals.messages.isEmpty(); }));
    const QList<QVariant> arguments = _signals.messages.front().arguments();
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments.at(0), kNautilusInterface);
    // The map may still be marshalled inside the message; qdbus_cast reads it in either form.
    EXPECT_EQ(qdbus_cast<QVariantMap>(arguments.at(1)),
              (QVariantMap{{QStringLiteral("Visible"), true}}));
    EXPECT_EQ(nautilusProperty(QStringLiteral("Visible")), QVariant(true));
}

// The replies are not looked at here; the recorded requests are the evidence. Nemo's interface has
// the same text as its bus name, so kNemoName is passed for both.
TEST_F(SessionBusPreviewerTest, NemoShowFileAndClose)
{
    start();
    ASSERT_EQ(ownerOf(kNemoName), _previewerBus.baseService());
    const QString uri = QStringLiteral("file:///home/u/n.txt");
    // Nemo sends its window id as a signed number: a high id arrives negative.
    call(kNemoName, kNemoPath, kNemoName, QStringLiteral("ShowFile"),
         {uri, static_cast<int>(0xC0000001u), true});
    // An id below 0x80000000 is the same number signed or unsigned. The one above, 0xC0000001,
    // travels as -1073741823 and must come back as 3221225473.
    call(kNemoName, kNemoPath, kNemoName, QStringLiteral("ShowFile"), {uri, 0x2600004, false});
    call(kNemoName, kNemoPath, kNemoName, QStringLiteral("Close"));
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2 && closes == 1; }));
    // Nemo's call carries no activation token.
    EXPECT_EQ(shown, (std::vector<Shown>{{uri, true, 0xC0000001u, QString()},
                                         {uri, false, 0x2600004u, QString()}}));
}

// Follows ownership of the two names through a holder that leaves, a plain request and a replacing
// one. previewsOnItsOwn has to stay true throughout, since it depends on the name having an owner,
// not on that owner being ours.
TEST_F(SessionBusPreviewerTest, AHeldNameStaysWithItsHolderAndIsTakenWhenItLeaves)
{
    // Another previewer holds Nemo's name first.
    ASSERT_TRUE(_caller.registerService(kNemoName));
    // One name already held does not make start() fail: the helper asserts that it succeeds, and
    // the Nautilus name is still claimed.
    start();
    EXPECT_EQ(ownerOf(kNemoName), _caller.baseService());
    EXPECT_EQ(ownerOf(kNautilusName), _previewerBus.baseService());
    // Nemo's Space is still its own: its previewer answers it.
    EXPECT_TRUE(_previewer->previewsOnItsOwn(kNemo));
    EXPECT_TRUE(_previewer->previewsOnItsOwn(kNautilus));
    EXPECT_FALSE(_previewer->previewsOnItsOwn(kCaja));
    EXPECT_FALSE(_previewer->previewsOnItsOwn(PKWFrontApplication{}));

    ASSERT_TRUE(_caller.unregisterService(kNemoName));
    // The port has to pick the freed name up by itself; start() is not called again.
    ASSERT_TRUE(waitUntil([&] { return ownerOf(kNemoName) == _previewerBus.baseService(); }));
    EXPECT_TRUE(_previewer->previewsOnItsOwn(kNemo));

    // A previewer that asks to take the name over gets it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
        _caller.interface()->registerService(kNautilusName,
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::AllowReplacement);
    // A refusal is an ordinary answer, not an error, so the reply must be valid before its value
    // means anything.
    ASSERT_TRUE(taken.isValid());
    EXPECT_EQ(taken.value(), QDBusConnectionInterface::ServiceNotRegistered)
        << "a plain request must not take the name";
    QDBusMessage replace = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    replace << kNautilusName << 2u;  // DBUS_NAME_FLAG_REPLACE_EXISTING
    const QDBusMessage replaced = _caller.call(replace, QDBus::BlockWithGui, 5000);
    // The bus lets a request replace an owner only if that owner allowed it when claiming. Flag 2
    // alone does not rule out queueing, so a refusal would answer 2, in queue, instead of 1.
    ASSERT_EQ(replaced.arguments().value(0).toUInt(), 1u);  // primary owner
    ASSERT_TRUE(waitUntil([&] { return ownerOf(kNautilusName) == _caller.baseService(); }));
    EXPECT_TRUE(_previewer->previewsOnItsOwn(kNautilus));
}

TEST_F(SessionBusPreviewerTest, StoppingGivesTheNamesBackAndNothingIsAnsweredWithoutABus)
{
    start();
    _previewer->stop();
    ASSERT_TRUE(waitUntil(
        [&] { return ownerOf(kNemoName).isEmpty() && ownerOf(kNautilusName).isEmpty(); }));
    // With no owner left nobody would answer the file manager's call, so the answer turns false.
    EXPECT_FALSE(_previewer->previewsOnItsOwn(kNemo));

    auto unconnected = PKWMakeSessionBusPreviewer([] { return QDBusConnection(QString()); });
    // Without a bus start() reports failure, and the queries after it must still answer false.
    EXPECT_FALSE(unconnected->start({}));
    EXPECT_FALSE(unconnected->previewsOnItsOwn(kNemo));
    EXPECT_FALSE(unconnected->previewsOnItsOwn(kNautilus));
}

TEST_F(SessionBusPreviewerTest, ABurstRunsInOrderOneAtATimeAndEndsOnItsLastRequest)
{
    // A request for the slow file turns the event loop while it is handled, as a show that
    // waits for its converter does.
    int depth = 0;
    // Deepest nesting of the show handler seen in a case: 1 when shows run one after another, 2 as
    // soon as one starts inside another's event loop.
    int deepest = 0;
    std::vector<QString> handled;
    // These handlers refer to the locals above, so no request may be handled after the test body
    // returns.
    ASSERT_TRUE(_previewer->start({[&](const QString &uri, bool, std::uint32_t, const QString &) {
                                       deepest = std::max(deepest, ++depth);
                                       handled.push_back(uri);
                                       if (uri.contains(QLatin1String("slow"))) {
                                           QElapsedTimer clock;
                                           clock.start();
                                           // Turning the loop for 200 ms lets later requests of
                                           // the burst arrive while this one is still being
                                           // handled.
                                           while (clock.elapsed() < 200) {
                                               QCoreApplication::processEvents(
                                                   QEventLoop::AllEvents, 20);
                                           }
                                       }
                                       --depth;
                                   },
                                   [&] { handled.push_back(QStringLiteral("close")); }}));
    constexpr int kRequests = 200;
    struct Case {
        const char *name;
        // Indices of the requests whose file is slow. With closeLast the final request is a Close,
        // so its index must not be listed here.
        std::vector<int> slowAt;
        bool closeLast;
    };
    const Case cases[] = {
        {"no slow request", {}, false},
        {"slow first", {0}, false},
        {"slow throughout", {0, 50, 100, 150}, false},
        {"slow last but one", {kRequests - 2}, false},
        {"slow last", {kRequests - 1}, false},
        {"a close last", {0, 100}, true},
    };
    for (const Case &c : cases) {
        handled.clear();
        deepest = 0;
        QStringList requests;
        for (int i = 0; i < kRequests; ++i) {
            requests.append(QStringLiteral("file:///home/u/%1.txt").arg(i));
        }
        for (const int index : c.slowAt) {
            // The index stays in the name, after the dash, so the order check below can read it
            // back.
            requests[index] = QStringLiteral("file:///home/u/slow-%1.rtf").arg(index);
        }
        std::vector<QDBusPendingCall> calls;
        for (int i = 0; i < kRequests; ++i) {
            QDBusMessage message =
                c.closeLast && i == kRequests - 1
                    ? QDBusMessage::createMethodCall(kNemoName, kNemoPath, kNemoName,
                                                     QStringLiteral("Close"))
                    : QDBusMessage::createMethodCall(kNemoName, kNemoPath, kNemoName,
                                                     QStringLiteral("ShowFile"));
            if (!(c.closeLast && i == kRequests - 1)) {
                message << requests.at(i) << 0 << false;
            }
            // Sent without waiting, so the requests pile up at the previewer. The pending calls
            // are kept to check that each one is finished, including those whose file is never
            // shown.
            calls.push_back(_caller.asyncCall(message, 10000));
        }
        const QString last = c.closeLast ? QStringLiteral("close") : requests.back();
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(calls.begin(), calls.end(),
                               [](const QDBusPendingCall &call) { return call.isFinished(); }) &&
                   !handled.empty() && handled.back() == last;
        })) << c.name;
        // Past any run still under way: nothing older comes after the last request.
        const std::size_t count = handled.size();
        // Half a second outlasts the 200 ms of a slow request, so an older request still held back
        // would show up here. It also keeps this case's requests out of the next one, which uses
        // the same port.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_EQ(handled.size(), count) << c.name;
        EXPECT_EQ(handled.back(), last) << c.name;
        // None ran inside another's loop (on a loaded machine a whole burst may come before any
        // of it runs, and a close last then leaves no show to run at all), and each is newer
        // than the one before it.
        EXPECT_LE(deepest, 1) << c.name;
        // Starts below the first index, so request 0 passes the strict comparison.
        int previous = -1;
        for (const QString &uri : handled) {
            const QString name = uri.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            const int index = uri == QLatin1String("close")
                                  ? kRequests - 1
                                  : name.section(QLatin1Char('-'), -1).toInt();
            // Strictly rising, but gaps are allowed: requests may be skipped in favour of newer
            // ones, though not repeated or reordered.
            EXPECT_GT(index, previous) << c.name << " " << uri.toStdString();
            previous = index;
        }
    }
}

// 0 stands for no window, so every malformed handle must give 0 rather than part of a number.
TEST(X11WindowFromHandle, OnlyTheX11FormNamesAWindow)
{
    // After a lower-case "x11:" come hex digits that must fit 32 bits: FFFFFFFF is the largest
    // accepted, and the nine digits of 123456789 are too many. Signs, a leading space and an
    // upper-case prefix are refused, though a lenient number parser might accept some of them.
    const std::pair<const char *, std::uint32_t> cases[] = {
        {"x11:3a00007", 0x3a00007u},
        {"x11:FFFFFFFF", 0xFFFFFFFFu},
        {"x11:0", 0u},
        {"x11:", 0u},
        {"x11:zz", 0u},
        {"x11:123456789", 0u},
        {"x11:-1", 0u},
        {"x11:+1", 0u},
        {"X11:1", 0u},
        {"wayland:abc", 0u},
        {"", 0u},
        {" x11:1", 0u},
    };
    for (const auto &[handle, window] : cases) {
        EXPECT_EQ(PKWX11WindowFromHandle(QString::fromLatin1(handle)), window) << handle;
    }
}

}  // namespace

#include "SessionBusPreviewerTest.moc"
