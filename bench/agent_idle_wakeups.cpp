// SPDX-License-Identifier: MIT
// How often the idle agent wakes up: in a private desktop session (Xvfb, openbox, the session
// and accessibility buses) with the stand-in Finder in front and nothing typed, the context
// switches the kernel counts for the agent (voluntary and not, every thread) and for its key
// grab helper over a stretch of idle time, a second. A wake-up of a sleeping thread is one
// context switch. The thread list says which thread wakes.
//   agent_idle_wakeups [SECONDS]
#include "agent_bench_session.h"

#include <QApplication>
#include <QDirIterator>
#include <QThread>

#include <cstdlib>
#include <map>

namespace {

using namespace agentbench;

// Budget: wake-ups a second of the whole idle agent.
constexpr double kBudgetPerSecond = 1.0;

struct ThreadCount {
    QString name;
    long long switches = 0;
};

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long long switchesIn(const QByteArray &status)
{
    long long total = 0;
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") ||
            line.startsWith("nonvoluntary_ctxt_switches:")) {
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

// Each thread of process pid, by thread id.
std::map<qint64, ThreadCount> threadsOf(qint64 pid)
{
    std::map<qint64, ThreadCount> threads;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        const qint64 tid = task.section(u'/', -1).toLongLong();
        threads[tid] = ThreadCount{QString::fromUtf8(readProcFile(task + "/comm").trimmed()),
                                   switchesIn(readProcFile(task + "/status"))};
    }
    return threads;
}

// The agent's children (the key grab helper).
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QByteArray &child :
         readProcFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).split(' ')) {
        if (!child.trimmed().isEmpty()) {
            children.append(child.trimmed().toLongLong());
        }
    }
    return children;
}

long long totalOf(const std::map<qint64, ThreadCount> &threads)
{
    long long total = 0;
    for (const auto &[tid, thread] : threads) {
        total += thread.switches;
    }
    return total;
}

void row(const char *what, double perSecond)
{
    std::printf("%-44s %10.2f %10.2f %7.2f %7.2f\n", what, perSecond, kBudgetPerSecond,
                perSecond / kBudgetPerSecond, kBudgetPerSecond);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    Bench bench;
    if (!bench.start([](const QString &folder) {
            QFile note(folder + QStringLiteral("/notes.txt"));
            (void)note.open(QIODevice::WriteOnly);
        })) {
        return 1;
    }
    // Whatever the start left to do is done.
    QThread::sleep(5);
    const qint64 agent = bench.agent->pid();
    const QList<qint64> helpers = childrenOf(agent);
    const std::map<qint64, ThreadCount> before = threadsOf(agent);
    std::map<qint64, long long> helpersBefore;
    for (const qint64 helper : helpers) {
        helpersBefore[helper] = totalOf(threadsOf(helper));
    }
    QThread::sleep(seconds);
    const std::map<qint64, ThreadCount> after = threadsOf(agent);
    if (!bench.agent->running()) {
        std::fprintf(stderr, "the agent ended while idle: %s\n", qPrintable(bench.agent->log()));
        return 1;
    }

    std::printf("%-44s %10s %10s %7s %7s\n", "what", "ours", "budget", "ratio", "target");
    long long agentWakeups = 0;
    long long mainWakeups = 0;
    for (const auto &[tid, thread] : after) {
        const auto was = before.find(tid);
        const long long woke = thread.switches - (was == before.end() ? 0 : was->second.switches);
        agentWakeups += woke;
        if (tid == agent) {
            mainWakeups = woke;
        }
        std::fprintf(stderr, "  thread %-16s %6lld wake-ups in %d s\n", qPrintable(thread.name),
                     woke, seconds);
    }
    row("idle agent wake-ups a second", double(agentWakeups) / seconds);
    row("idle agent wake-ups a second, main thread", double(mainWakeups) / seconds);
    long long helperWakeups = 0;
    for (const qint64 helper : helpers) {
        helperWakeups += totalOf(threadsOf(helper)) - helpersBefore[helper];
    }
    if (!helpers.isEmpty()) {
        row("idle key grab helper wake-ups a second", double(helperWakeups) / seconds);
    }
    return 0;
}
