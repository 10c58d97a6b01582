// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <QFile>

#include <cstdlib>

PKWScratchDir::PKWScratchDir() : _dir(QDir::tempPath() + QStringLiteral("/peekwell-test-XXXXXX")) {}

QString PKWScratchDir::path(const QString &name) const
{
    return _dir.filePath(name);
}

QString PKWScratchDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString full = path(name);
    QFile file(full);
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
