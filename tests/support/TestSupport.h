// SPDX-License-Identifier: MIT
// Helpers shared by the test programs.
#pragma once

#include "platform/Log.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A log that keeps its lines for the test to read: every line in lines, in order, and the
// lines written at info priority once more in infoLines.
class PKWRecordingLog final : public PKWLogPort {
public:
    void writeLine(const QString &line) override { lines.append(line); }
    void writeInfoLine(const QString &line) override
    {
        lines.append(line);
        infoLines.append(line);
    }
    QStringList lines;
    QStringList infoLines;
};

// A temporary folder for one test, removed with its contents when the object goes.
class PKWScratchDir {
public:
    PKWScratchDir();
    // Writes bytes to a file of that name in the folder and answers its full path.
    QString write(const QString &name, const QByteArray &bytes) const;
    QString path(const QString &name) const;
    QString root() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};

// The full path of a checked-in fixture (tests/fixtures/NAME).
QString PKWFixturePath(const QString &name);

// The full path of a test tool (tests/tools/NAME).
QString PKWTestToolPath(const QString &name);

// True once the process is gone or a zombie (one whose parent never reaps it is dead all the
// same), checked until boundMs have passed.
bool PKWProcessEndsWithin(qint64 pid, int boundMs);

// The pid of a child of process parent, once one is running a program named comm; -1 when
// none is by the time boundMs have passed.
qint64 PKWChildRunning(qint64 parent, const QByteArray &comm, int boundMs);

// A session bus of the test's own (dbus-daemon), ended with the object. address() is empty
// when it did not start.
class PKWPrivateBus {
public:
    PKWPrivateBus();
    ~PKWPrivateBus();
    QString address() const { return _address; }

private:
    QProcess _daemon;
    QString _address;
};
