// SPDX-License-Identifier: MIT
// Space to preview in native Thunar, on Wayland against X11, same files (bench/space_files.h):
// the agent (peekwell --agent, through bench/agent_first_paint) in a private session of either
// kind, Thunar on the files folder in its details view with one file selected by its type-ahead
// search, and Space typed again and again, each preview closed by the next Space.
//   X11: Xvfb with openbox (tests/agent/AgentDesk.h); Space through XTEST from this process, the
//     press timed from just before its request is sent.
//   Wayland: headless sway, no X display (tests/session/WaylandSession.h); Space by a wtype run
//     under strace, the press timed from its write to the compositor (the system call's time).
// Each ends at the first paint of the preview window, as the agent notes it: the same end on
// both. After one warm-up, RUNS presses a file: median, minimum and maximum; a press that showed
// no preview in 15 s is counted, told and typed again.
//
//   space_wayland x11|wayland [RUNS]
#include "AgentDesk.h"
#include "WaylandSession.h"
#include "bench/space_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMilliseconds = 15000;
const QString kStartLine =
    QString::fromUtf8("Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。");

// The paint times the agent noted so far, in nanoseconds of the steady clock.
std::vector<qint64> paintsIn(const QString &path)
{
    std::vector<qint64> paints;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) {
        return paints;
    }
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.startsWith("first-paint ")) {
            paints.push_back(line.mid(12).toLongLong());
        }
    }
    return paints;
}

qint64 realNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *word : list) {
        out << QString::fromUtf8(word);
    }
    return out;
}

// What differs between the two sessions: how keys are typed and what tells the state.
struct Desk {
    virtual ~Desk() = default;
    virtual bool start() = 0;
    virtual QString home() const = 0;
    virtual qint64 launch(const QString &program, const QStringList &arguments,
                          const QStringList &environment) = 0;
    // Sends a Space press and release to the display server; when the press left for it
    // (realtime clock, nanoseconds), nothing when it could not be sent.
    virtual std::optional<qint64> typeSpace() = 0;
    // Types keys to their end, selecting a file through Thunar's type-ahead search.
    virtual bool typeName(const QString &name) = 0;
    // Escape typed: closes the type-ahead search a Space that reached Thunar opened.
    virtual bool escape() = 0;
    virtual bool thunarInFront() = 0;
    virtual bool agentReady() = 0;
    // Whether the preview of the file named name is on the screen.
    virtual bool previewShown(const QString &name) = 0;
    virtual bool waitUntil(const std::function<bool()> &condition) = 0;
};

class X11Desk final : public Desk {
public:
    bool start() override
    {
        if (!_session.start() || !PKWOpenboxWithoutKeyBindings(_session)) {
            std::fprintf(stderr, "session: %s\n", qPrintable(_session.error()));
            return false;
        }
        _desk = std::make_unique<PKWDesk>();
        return _desk->valid();
    }
    QString home() const override { return _session.home(); }
    qint64 launch(const QString &program, const QStringList &arguments,
                  const QStringList &environment) override
    {
        const qint64 pid = _session.launch(program, arguments, environment);
        if (program == QStringLiteral("thunar")) {
            _thunar = pid;
        } else {
            _agent = pid;
        }
        return pid;
    }
    std::optional<qint64> typeSpace() override
    {
        const qint64 start = realNanoseconds();
        _desk->tap(kDeskKeysymSpace);
        return start;
    }
    bool typeName(const QString &name) override
    {
        // The details view (Thunar's icon view shows no items on the bus), the name typed into
        // its type-ahead search, the search closed.
        if (!_session.run(QStringLiteral("xdotool"), words({"key", "ctrl+2"}))) {
            return false;
        }
        QThread::msleep(1000);
        if (!_session.run(
                QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), name})) {
            return false;
        }
        QThread::msleep(500);
        return _session.run(QStringLiteral("xdotool"), words({"key", "Escape"}));
    }
    bool escape() override
    {
        return _session.run(QStringLiteral("xdotool"), words({"key", "Escape"}));
    }
    bool thunarInFront() override
    {
        const auto active = _desk->activeWindow();
        for (const PKWDeskWindow &window : _desk->windowsOf(_thunar)) {
            if (active && *active == window.window) {
                return true;
            }
        }
        return false;
    }
    bool agentReady() override { return _desk->spaceIsGrabbed(); }
    bool previewShown(const QString &) override { return !_desk->windowsOf(_agent).empty(); }
    bool waitUntil(const std::function<bool()> &condition) override
    {
        return PKWPrivateSession::waitUntil(condition, kWaitMilliseconds);
    }

private:
    PKWPrivateSession _session;
    std::unique_ptr<PKWDesk> _desk;
    qint64 _thunar = 0;
    qint64 _agent = 0;
};

class WaylandDesk final : public Desk {
public:
    bool start() override
    {
        if (!_session.start()) {
            std::fprintf(stderr, "session: %s\n", qPrintable(_session.error()));
            return false;
        }
        return true;
    }
    QString home() const override { return _session.home(); }
    qint64 launch(const QString &program, const QStringList &arguments,
                  const QStringList &environment) override
    {
        if (program != QStringLiteral("thunar")) {
            _agentLog = _session.logPath(program);
        }
        return _session.launch(program, arguments, environment);
    }
    std::optional<qint64> typeSpace() override
    {
        // A wtype of its own, whose keyboard has time to be taken up before the key (the first
        // key of a keyboard not yet known is lost); the press left at wtype's first write to
        // the compositor after its pause, in the system call trace.
        const QString trace = _session.home() + QStringLiteral("/wtype.trace");
        QFile::remove(trace);
        if (!_session.run(
                QStringLiteral("strace"),
                {QStringLiteral("-ttt"), QStringLiteral("-e"),
                 QStringLiteral("trace=sendmsg,clock_nanosleep,nanosleep"), QStringLiteral("-o"),
                 trace, QStringLiteral("wtype"), QStringLiteral("-s"), QStringLiteral("1000"),
                 QStringLiteral("-k"), QStringLiteral("space")},
                kWaitMilliseconds)) {
            return std::nullopt;
        }
        QFile file(trace);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        bool slept = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 2) {
                continue;
            }
            if (fields[1].contains("nanosleep(")) {
                slept = true;
            } else if (slept && fields[1].startsWith("sendmsg(")) {
                const QList<QByteArray> parts = fields[0].split('.');
                if (parts.size() == 2) {
                    return parts[0].toLongLong() * 1000000000LL + parts[1].toLongLong() * 1000;
                }
            }
        }
        return std::nullopt;
    }
    bool typeName(const QString &name) override
    {
        // One keyboard for all of it: a new one takes Thunar's focus anew, which closes its
        // type-ahead search before the name is in.
        QStringList keys = words({"-M", "ctrl", "-k", "2", "-m", "ctrl", "-s", "1000"});
        keys << QStringLiteral("-d") << QStringLiteral("50") << name
             << words({"-s", "500", "-k", "Escape"});
        return _session.run(QStringLiteral("wtype"), keys, kWaitMilliseconds);
    }
    bool escape() override
    {
        return _session.run(QStringLiteral("wtype"), words({"-s", "1000", "-k", "Escape"}));
    }
    bool thunarInFront() override { return _session.hasFocusedWindow(QStringLiteral("thunar")); }
    bool agentReady() override
    {
        QFile log(_agentLog);
        return log.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(log.readAll()).contains(kStartLine);
    }
    bool previewShown(const QString &name) override
    {
        // The preview's window is named after its file.
        return _session.output(QStringLiteral("swaymsg"), words({"-t", "get_tree"}))
            .contains("\"name\": \"" + name.toUtf8() + '"');
    }
    bool waitUntil(const std::function<bool()> &condition) override
    {
        return PKWWaylandSession::waitUntil(condition, kWaitMilliseconds);
    }

private:
    PKWWaylandSession _session;
    QString _agentLog;
};

void report(const char *session, const char *name, std::vector<double> runs, int missed)
{
    std::sort(runs.begin(), runs.end());
    const std::size_t n = runs.size();
    const double median = n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
    std::printf(
        "%s Space to first paint, %s  median %7.1f ms  min %7.1f  max %7.1f  (%zu runs, "
        "%d presses without a preview)\n",
        session, name, median, runs.front(), runs.back(), n, missed);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2 || (std::strcmp(argv[1], "x11") != 0 && std::strcmp(argv[1], "wayland") != 0)) {
        std::fprintf(stderr, "usage: space_wayland x11|wayland [RUNS]\n");
        return 2;
    }
    const bool wayland = std::strcmp(argv[1], "wayland") == 0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::unique_ptr<Desk> desk;
    if (wayland) {
        desk = std::make_unique<WaylandDesk>();
    } else {
        desk = std::make_unique<X11Desk>();
    }
    if (!desk->start()) {
        return 1;
    }
    const QString folder = desk->home() + QStringLiteral("/files");
    QDir().mkpath(folder);
    PKWMakeSpaceBenchFiles(folder);
    if (desk->launch(QStringLiteral("thunar"), {folder}, {}) == 0 ||
        !desk->waitUntil([&] { return desk->thunarInFront(); })) {
        std::fprintf(stderr, "Thunar did not come up in front\n");
        return 1;
    }
    QThread::msleep(1500);
    const QString paints = desk->home() + QStringLiteral("/paints.log");
    if (desk->launch(QStringLiteral(PEEKWELL_BENCH_AGENT), {QStringLiteral("--agent")},
                     {QStringLiteral("PEEKWELL_BENCH_PAINT_LOG=") + paints}) == 0 ||
        !desk->waitUntil([&] { return desk->agentReady(); })) {
        std::fprintf(stderr, "the agent did not start\n");
        return 1;
    }
    for (const char *name : {"notes.txt", "photo.jpg"}) {
        const QString file = QString::fromUtf8(name);
        if (!desk->typeName(file.left(5))) {
            std::fprintf(stderr, "could not select %s\n", name);
            return 1;
        }
        // Time for the agent to see Thunar in front with its view focused.
        QThread::msleep(2500);
        std::vector<double> times;
        int missed = 0;
        for (int i = 0; i <= runs; ++i) {
            const std::size_t before = paintsIn(paints).size();
            const std::optional<qint64> start = desk->typeSpace();
            if (!start) {
                std::fprintf(stderr, "%s: press %d could not be typed\n", name, i);
                return 1;
            }
            if (!desk->waitUntil([&] { return paintsIn(paints).size() > before; })) {
                // Counted and told, not timed: the type-ahead search the press may have opened in
                // Thunar closed, the file selected again (Thunar's selection can be gone after a
                // preview) and the press typed again.
                ++missed;
                std::fprintf(stderr, "%s: press %d showed no preview\n", name, i);
                if (missed > runs || !desk->escape() || !desk->typeName(file.left(5))) {
                    return 1;
                }
                QThread::msleep(2500);
                --i;
                continue;
            }
            const qint64 painted = paintsIn(paints).at(before);
            std::fprintf(stderr, "%s: press %d first paint after %.1f ms\n", name, i,
                         double(painted - *start) / 1e6);
            // Closed by Space, Thunar in front again, and a pause as a person's between two.
            if (!desk->waitUntil([&] { return desk->previewShown(file); }) || !desk->typeSpace() ||
                !desk->waitUntil(
                    [&] { return !desk->previewShown(file) && desk->thunarInFront(); }) ||
                !desk->waitUntil([&] { return desk->agentReady(); })) {
                std::fprintf(stderr, "%s: press %d did not close\n", name, i);
                return 1;
            }
            QThread::msleep(1500);
            if (i > 0) {
                times.push_back(double(painted - *start) / 1e6);
            }
        }
        report(wayland ? "Wayland" : "X11", name, times, missed);
    }
    return 0;
}
