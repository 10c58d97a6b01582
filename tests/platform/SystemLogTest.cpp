// SPDX-License-Identifier: MIT
// The system log: each line reaches the journal once with its priority, and standard error only
// when standard error is not the journal's own stream.
#include "platform/linux/SystemLog.h"
#include "platform/linux/UniqueFd.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gives a descriptor's device and inode as "device:inode", the form in which the journal's stream
// is named, so the first test can build matching and nearly matching names from a real pipe. The
// second test replaces the journal with a function that collects lines and standard error with a
// pipe, then compares what reached each.
std::string streamOf(int fd)
{
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(JournalStream, OnlyTheStreamNamedIsTheJournal)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const PKWUniqueFd readEnd(ends[0]);
    const PKWUniqueFd writeEnd(ends[1]);
    const PKWUniqueFd other(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(other.valid());
    const std::string named = streamOf(writeEnd.get());
    struct stat status {};
    ASSERT_EQ(fstat(writeEnd.get(), &status), 0);
    const std::string trailing = named + "x";
    // Same device, next inode: a match on the device alone must not be enough.
    const std::string otherInode =
        std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);

    struct Case {
        const char *name;
        const char *journalStream;
        int fd;
        bool journal;
    };
    // A pipe's two ends share one inode, so the read end matches too. The name has to be whole: a
    // missing inode or one extra character is a no, and so is a descriptor that cannot be
    // examined.
    const Case cases[] = {
        {"the stream named", named.c_str(), writeEnd.get(), true},
        {"its other end, a pipe of the same inode", named.c_str(), readEnd.get(), true},
        {"another file", named.c_str(), other.get(), false},
        {"another inode on the device", otherInode.c_str(), writeEnd.get(), false},
        {"no journal", nullptr, writeEnd.get(), false},
        {"empty", "", writeEnd.get(), false},
        {"no inode", "12", writeEnd.get(), false},
        {"trailing text", trailing.c_str(), writeEnd.get(), false},
        {"a closed descriptor", named.c_str(), -1, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWIsJournalStream(c.journalStream, c.fd), c.journal) << c.name;
    }
}

TEST(JournalLog, EachLineOnceWithItsPriorityAndOnTheEchoWhenThereIsOne)
{
    for (const bool echo : {true, false}) {
        int ends[2];
        // Non-blocking because the write end stays open during the read below: with no echo the
        // pipe is empty, and a blocking read would wait forever.
        ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const PKWUniqueFd readEnd(ends[0]);
        const PKWUniqueFd writeEnd(ends[1]);
        std::vector<std::pair<int, QByteArray>> journal;
        PKWJournalLog log(
            [&journal](int priority, const QByteArray &line) {
                journal.emplace_back(priority, line);
            },
            echo ? writeEnd.get() : -1);
        log.writeInfoLine(QString::fromUtf8("Peekwell 1.0 起動"));
        log.writeLine(QStringLiteral("Peekwell: broken: /a"));

        // The journal gets UTF-8 without a line break, while the echo ends each line with one.
        const std::vector<std::pair<int, QByteArray>> expected = {
            {LOG_INFO, QByteArray("Peekwell 1.0 \xe8\xb5\xb7\xe5\x8b\x95")},
            {LOG_WARNING, QByteArray("Peekwell: broken: /a")}};
        EXPECT_EQ(journal, expected) << "echo " << echo;
        char buffer[256];
        // Both lines are written by now and come to 41 bytes, so one read gets them all. Without
        // an echo it returns -1, which is compared as empty.
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        EXPECT_EQ(got > 0 ? QByteArray(buffer, static_cast<int>(got)) : QByteArray(),
                  echo ? QByteArray("Peekwell 1.0 \xe8\xb5\xb7\xe5\x8b\x95\nPeekwell: broken: /a\n")
                       : QByteArray())
            << "echo " << echo;
    }
}

}  // namespace
