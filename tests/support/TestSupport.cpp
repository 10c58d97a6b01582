// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdlib>

// Gives tests files in a scratch folder, paths built from environment variables, a message bus of
// their own and a view of other processes. The two process checks share one parser of
// /proc/PID/stat and poll it about every 10 ms until they have an answer or the time is up. The
// bus runs as a child process whose first output line becomes the address, and it lives as long as
// its object.
PKWScratchDir::PKWScratchDir() : _dir(QDir::tempPath() + QStringLiteral("/peekwell-test-XXXXXX")) {}

QString PKWScratchDir::path(const QString &name) const
{
    return _dir.filePath(name);
}

QString PKWScratchDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString full = path(name);
    QFile file(full);
    // A failed open or short write ends the test program, so callers need not check the returned
    // path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::abort();
    }
    return full;
}

static QString fromEnvironment(const char *variable, const QString &name)
{
    return qEnvironmentVariable(variable) + QLatin1Char('/') + name;
}

QString PKWFixturePath(const QString &name)
{
    return fromEnvironment("PEEKWELL_FIXTURES", name);
}

QString PKWTestToolPath(const QString &name)
{
    return fromEnvironment("PEEKWELL_TEST_TOOLS", name);
}

PKWPrivateBus::PKWPrivateBus()
{
    // --nofork keeps the daemon as this QProcess's own child, so terminate() reaches it; the
    // address goes to descriptor 1, the output read below.
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (_daemon.waitForStarted() && _daemon.waitForReadyRead(10000)) {
        _address = QString::fromUtf8(_daemon.readLine().trimmed());
    }
}

PKWPrivateBus::~PKWPrivateBus()
{
    _daemon.terminate();
    _daemon.waitForFinished();
}

namespace {

// The fields of /proc/PID/stat after the command name: state first, then the parent's pid.
QList<QByteArray> statFieldsAfterName(const QString &pid, QByteArray *comm = nullptr)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray fields = stat.readAll();
    // The name may itself hold spaces or parentheses, hence the first '(' and the last ')': "7 (a)
    // b) S 1" gives the name "a) b" and the fields "S", "1".
    const qsizetype nameStart = fields.indexOf('(');
    const qsizetype nameEnd = fields.lastIndexOf(')');
    if (nameStart < 0 || nameEnd < nameStart) {
        return {};
    }
    if (comm) {
        *comm = fields.mid(nameStart + 1, nameEnd - nameStart - 1);
    }
    return fields.mid(nameEnd + 2).split(' ');
}

}  // namespace

bool PKWProcessEndsWithin(qint64 pid, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    // The check comes before the clock, so even a bound of 0 looks once.
    do {
        const QList<QByteArray> fields = statFieldsAfterName(QString::number(pid));
        if (fields.isEmpty() || fields.first() == "Z") {
            return true;
        }
        QThread::msleep(10);
    } while (clock.elapsed() < boundMs);
    return false;
}

qint64 PKWChildRunning(qint64 parent, const QByteArray &comm, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            QByteArray name;
            const QList<QByteArray> fields =
                isPid ? statFieldsAfterName(entry, &name) : QList<QByteArray>();
            // Linux cuts this name to 15 bytes, so a longer comm never matches.
            if (fields.size() > 1 && fields[1].toLongLong() == parent && name == comm) {
                return pid;
            }
        }
        QThread::msleep(10);
    } while (clock.elapsed() < boundMs);
    return -1;
}
