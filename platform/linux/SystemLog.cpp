// SPDX-License-Identifier: MIT
#include "platform/linux/SystemLog.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// Sends each line to syslog and, unless standard error already is the journal, echoes it there.
// The stream check runs once, when the first PKWSystemLog call builds the static log, and its
// answer fixes the echo descriptor from then on. The two public writers differ only in priority
// and share one private write.
bool PKWIsJournalStream(const char *journalStream, int fd)
{
    if (journalStream == nullptr) {
        return false;
    }
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    int consumed = 0;
    // %n stores how many characters were read and is not counted in the result, so 2 means both
    // numbers parsed. "8:1234" leaves consumed at 6, the end of the text; "8:1234x" also stops at
    // 6, finds the x and is refused.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%n", &device, &inode, &consumed) !=
            2 ||
        journalStream[consumed] != '\0') {
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return false;
    }
    return static_cast<std::uintmax_t>(status.st_dev) == device &&
           static_cast<std::uintmax_t>(status.st_ino) == inode;
}

PKWJournalLog::PKWJournalLog(Journal journal, int echoFd)
    : _journal(std::move(journal)), _echoFd(echoFd)
{
}

void PKWJournalLog::writeLine(const QString &line)
{
    write(LOG_WARNING, line);
}

void PKWJournalLog::writeInfoLine(const QString &line)
{
    write(LOG_INFO, line);
}

void PKWJournalLog::write(int priority, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    _journal(priority, bytes);
    if (_echoFd < 0) {
        return;
    }
    const QByteArray withNewline = bytes + '\n';
    const char *next = withNewline.constData();
    std::size_t left = static_cast<std::size_t>(withNewline.size());
    // A write may take only part of the bytes: with 10 left and 4 written, next moves on by 4 and
    // 6 remain.
    while (left > 0) {
        const ssize_t written = ::write(_echoFd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // Nowhere to write to: the journal still has the line.
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

PKWLogPort &PKWSystemLog()
{
    struct SystemLog {
        SystemLog()
            : log([](int priority,
                     const QByteArray &line) { syslog(priority, "%s", line.constData()); },
                  // Under a unit whose output is the journal, standard error already is the
                  // journal: a second copy there would show every line twice.
                  PKWIsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO) ? -1
                                                                                   : STDERR_FILENO)
        {
            // openlog keeps the pointer rather than a copy, so the name must outlive the logging,
            // as a literal does.
            openlog("peekwell", LOG_PID, LOG_USER);
        }
        ~SystemLog() { closelog(); }
        PKWJournalLog log;
    };
    static SystemLog system;
    return system.log;
}
