// SPDX-License-Identifier: MIT
// The key watch on X11: a synchronous passive grab of plain Space on the root window, held by
// the key grab helper (platform/linux/keygrab/main.cpp), a small program of its own.
//
// A synchronous grab freezes the whole keyboard until the grabbing client answers. Held in the
// agent's process, it would stay frozen for as long as the agent is stopped (SIGSTOP, a
// debugger, a thrashing machine). The helper answers on its own: it hands each Space press to
// the watch over a socket and waits a bounded time for the decision, which runs here, on the
// thread that started the watch, from its event loop. Without an answer in time the helper
// passes the press on and lets go of the grab; the watch reads that as disabled and tells its
// owner once this thread runs again (platform/KeyWatch.h).
//
// A helper that ends or stops answering leaves the watch disabled for good; its owner hears of
// it as of a timeout, and the log has one line.
#include "platform/linux/X11KeyWatch.h"

#include "platform/BuildConfig.h"
#include "platform/Log.h"
#include "platform/linux/HelperProcess.h"
#include "platform/linux/KeyGrabProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the helper may take to reach the display and try the grab once.
constexpr auto kStartBound = 10s;
// How long the helper may take to change the grab (a few round trips to the server); one that
// takes longer counts as gone.
constexpr auto kReplyBound = 2s;

const char kHelperGoneLine[] =
    "Peekwell: the key grab helper ended or stopped answering; Space is not watched any more";

int millisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// The watch's side of the conversation with its helper. What the helper sends is read in order
// into a queue whenever the watch looks (so isEnabled sees a timeout at once); the presses and
// timeouts in it are handled from the event loop.
class HelperLink {
public:
    HelperLink(PKWHelperProcess helper, PKWKeyDecider decide,
               std::function<void()> disabledByTimeout)
        : _helper(std::move(helper)),
          _decide(std::move(decide)),
          _disabledByTimeout(std::move(disabledByTimeout)),
          _notifier(std::make_unique<QSocketNotifier>(_helper.socket(), QSocketNotifier::Read))
    {
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(),
                         [this] { processQueue(); });
    }
    ~HelperLink()
    {
        *_alive = false;
        // Calls still posted go with the notifier. The helper, its socket closed, lets go of the
        // keyboard and ends.
        _notifier.reset();
        _helper.stop(PKWHelperProcess::kExitGrace);
    }
    HelperLink(const HelperLink &) = delete;
    HelperLink &operator=(const HelperLink &) = delete;

    // Waits for the helper to be set up; true when it holds its connection and plain Space can
    // be grabbed.
    bool awaitReady()
    {
        const std::optional<PKWKeyGrabMessage> ready = awaitReply(kStartBound);
        _started = ready && ready->flag;
        return _started;
    }

    void setEnabled(bool enable)
    {
        readAvailable();
        if (_helperGone || enable == _enabled) {
            return;
        }
        if (!send({PKWKeyGrabMessageKind::setEnabled, enable, 0, {}})) {
            helperGone();
            return;
        }
        const std::optional<PKWKeyGrabMessage> answer = awaitReply(kReplyBound);
        if (!answer) {
            helperGone();
            return;
        }
        _enabled = answer->flag;
    }

    bool enabled()
    {
        readAvailable();
        return _enabled;
    }

private:
    // Receives what the helper has sent, without waiting.
    void readAvailable()
    {
        while (!_helperGone) {
            PKWKeyGrabMessage message;
            const ssize_t got =
                ::recv(_helper.socket(), &message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (got <= 0) {
                helperGone();
                break;
            }
            if (got == sizeof message) {
                accept(message);
            }
        }
        if (!_queue.empty()) {
            postProcessing();
        }
    }

    void accept(const PKWKeyGrabMessage &message)
    {
        switch (message.kind) {
            case PKWKeyGrabMessageKind::ready:
            case PKWKeyGrabMessageKind::enabled: _reply = message; break;
            case PKWKeyGrabMessageKind::press: _queue.push_back(message); break;
            case PKWKeyGrabMessageKind::timedOut:
                _enabled = false;
                _queue.push_back(message);
                break;
            case PKWKeyGrabMessageKind::grabLost: _enabled = false; break;
            default: break;
        }
    }

    // Reads until the answer to the one request outstanding comes; nothing when the helper
    // goes or takes longer than bound.
    std::optional<PKWKeyGrabMessage> awaitReply(std::chrono::milliseconds bound)
    {
        const Clock::time_point deadline = Clock::now() + bound;
        _reply.reset();
        readAvailable();
        while (!_reply && !_helperGone) {
            pollfd fd{_helper.socket(), POLLIN, 0};
            const int ready = ::poll(&fd, 1, millisecondsUntil(deadline));
            if (ready < 0 && errno != EINTR) {
                return std::nullopt;
            }
            if (ready == 0) {
                return std::nullopt;
            }
            readAvailable();
        }
        return std::exchange(_reply, std::nullopt);
    }

    // Sends without waiting; false when the helper is gone or has not read for long.
    bool send(const PKWKeyGrabMessage &message)
    {
        if (_helperGone) {
            return false;
        }
        ssize_t sent;
        do {
            sent = ::send(_helper.socket(), &message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent == sizeof message;
    }

    void helperGone()
    {
        if (_helperGone) {
            return;
        }
        _helperGone = true;
        if (_started) {
            PKWSystemLog().writeLine(QString::fromUtf8(kHelperGoneLine));
        }
        _notifier->setEnabled(false);
        // Ended, ending or stuck: nothing more of it is needed.
        _helper.stop(0ms);
        // Its grab went with its connection; the presses still queued were passed on.
        _queue.clear();
        if (_enabled) {
            _enabled = false;
            _queue.push_back({PKWKeyGrabMessageKind::timedOut, false, 0, {}});
            postProcessing();
        }
    }

    void postProcessing()
    {
        if (_processingPosted) {
            return;
        }
        _processingPosted = true;
        QMetaObject::invokeMethod(
            _notifier.get(), [this] { processQueue(); }, Qt::QueuedConnection);
    }

    bool timeoutQueuedFor(std::uint64_t serial) const
    {
        return std::any_of(_queue.begin(), _queue.end(), [serial](const PKWKeyGrabMessage &m) {
            return m.kind == PKWKeyGrabMessageKind::timedOut && m.serial == serial;
        });
    }

    // Answers the queued presses and tells of the timeouts, in the order the helper sent them.
    // Runs on the starting thread from its event loop; the owner may end the watch in either
    // call.
    void processQueue()
    {
        _processingPosted = false;
        if (_processing) {
            return;  // a call from an event loop that the decision turns; the outer one goes on
        }
        _processing = true;
        const std::shared_ptr<bool> alive = _alive;
        readAvailable();
        while (!_queue.empty()) {
            const PKWKeyGrabMessage message = _queue.front();
            _queue.pop_front();
            if (message.kind == PKWKeyGrabMessageKind::press) {
                // A press the helper has given up on is never decided: only its timeout is told.
                if (_helperGone || timeoutQueuedFor(message.serial)) {
                    continue;
                }
                send({PKWKeyGrabMessageKind::claimed, false, message.serial, {}});
                const PKWKeyDecision decision = _decide(message.press);
                if (!*alive) {
                    return;
                }
                send({PKWKeyGrabMessageKind::decision,
                      decision == PKWKeyDecision::take,
                      message.serial,
                      {}});
            } else if (message.kind == PKWKeyGrabMessageKind::timedOut && _disabledByTimeout) {
                _disabledByTimeout();
                if (!*alive) {
                    return;
                }
            }
            readAvailable();
        }
        _processing = false;
    }

    PKWHelperProcess _helper;
    const PKWKeyDecider _decide;
    const std::function<void()> _disabledByTimeout;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::deque<PKWKeyGrabMessage> _queue;
    std::optional<PKWKeyGrabMessage> _reply;
    bool _started = false;
    bool _enabled = false;
    bool _helperGone = false;
    bool _processing = false;
    bool _processingPosted = false;
};

class X11KeyWatch final : public PKWKeyWatch {
public:
    explicit X11KeyWatch(std::unique_ptr<HelperLink> link) : _link(std::move(link)) {}

    void setEnabled(bool enabled) override { _link->setEnabled(enabled); }
    // Reads what the helper has sent meanwhile: a watch its helper has disabled reads so at once.
    bool isEnabled() const override { return _link->enabled(); }

private:
    std::unique_ptr<HelperLink> _link;
};

class X11KeyWatchPort final : public PKWKeyWatchPort {
public:
    std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider decide,
                                               std::function<void()> disabledByTimeout) override
    {
        if (!decide) {
            return nullptr;
        }
        const QString path = PKWKeyGrabLaunchPath(QCoreApplication::applicationDirPath());
        std::optional<PKWHelperProcess> helper =
            PKWHelperProcess::start(QFile::encodeName(path), SOCK_SEQPACKET);
        if (!helper) {
            return nullptr;
        }
        auto link = std::make_unique<HelperLink>(std::move(*helper), std::move(decide),
                                                 std::move(disabledByTimeout));
        // A grab that cannot be made now is a watch that cannot be made.
        if (!link->awaitReady()) {
            return nullptr;
        }
        return std::make_unique<X11KeyWatch>(std::move(link));
    }
};

}  // namespace

QString PKWKeyGrabLaunchPath(const QString &applicationDir)
{
    const QString nextToProgram =
        QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/peekwell/keygrab"));
    QString installed = QString::fromUtf8(PEEKWELL_KEYGRAB_PATH);
    const QString inBuildTree = QString::fromUtf8(PEEKWELL_KEYGRAB_BUILD_PATH);
    for (const QString &candidate : {nextToProgram, installed, inBuildTree}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable()) {
            return candidate;
        }
    }
    return installed;
}

PKWKeyWatchPort &PKWX11KeyWatch()
{
    static X11KeyWatchPort watch;
    return watch;
}
