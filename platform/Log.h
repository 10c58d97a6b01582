// SPDX-License-Identifier: MIT
// The system log: where the program's diagnostics go, one line each.
#pragma once

#include <QString>

class PKWLogPort {
public:
    virtual ~PKWLogPort() = default;
    // Writes one finished line about something that went wrong (a warning). The caller has
    // already made it a single line.
    virtual void writeLine(const QString &line) = 0;
    // Writes one finished line that reports normal operation (the start-up lines): of lower
    // priority than writeLine's, otherwise the same. A log that keeps no priorities writes it
    // like any other line.
    virtual void writeInfoLine(const QString &line) { writeLine(line); }
};

// The real log: each line to the journal through syslog(3), with its priority, and to
// standard error unless standard error is itself the journal's stream, so that each line
// appears there once.
PKWLogPort &PKWSystemLog();

// Returns text with every control character (C0, DEL, C1), the line and paragraph separators
// and the bidirectional controls (U+202A-U+202E, U+2066-U+2069) written as an escape (\n, \t,
// \r, \xHH, \uHHHH), so a file name can neither split or forge a log line nor reorder or
// recolour it on a terminal.
QString PKWEscapeForLogLine(const QString &text);

// Formats a log line from a format holding one "%@" and its argument, the way the program's
// log lines are written ("Peekwell: ...: %@" with a path). The argument is escaped.
QString PKWFormatLogLine(const char *utf8Format, const QString &argument);
