// SPDX-License-Identifier: MIT
// The system log's parts: where a line goes and at which priority.
#pragma once

#include "platform/Log.h"

#include <QByteArray>
#include <functional>

// True when fd is the stream systemd connected to the journal: journalStream is the value of
// JOURNAL_STREAM ("DEVICE:INODE", in decimal), which systemd sets for a service whose output
// goes to the journal, and fd's device and inode are those. False for a null or malformed
// value, and for an fd that is not open.
bool PKWIsJournalStream(const char *journalStream, int fd);

// A log that hands each line to journal with a syslog(3) priority (LOG_WARNING for writeLine,
// LOG_INFO for writeInfoLine) and, when echoFd is not negative, writes it there as well, in
// one write with its newline so the lines of two processes on one terminal never interleave.
class PKWJournalLog final : public PKWLogPort {
public:
    using Journal = std::function<void(int priority, const QByteArray &line)>;
    PKWJournalLog(Journal journal, int echoFd);

    void writeLine(const QString &line) override;
    void writeInfoLine(const QString &line) override;

private:
    void write(int priority, const QString &line);

    Journal _journal;
    int _echoFd;
};
