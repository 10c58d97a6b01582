// SPDX-License-Identifier: MIT
// The files port: what counts as a regular file, how much of one is read, and a folder's names
// exactly as the file system holds them.
#include "platform/Files.h"

#include "platform/linux/UniqueFd.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace {

QByteArray sampleBytes(qsizetype count)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(i % 251));
    }
    return bytes;
}

TEST(Files, OnlyRegularFilesCountAndAreRead)
{
    const PKWScratchDir dir;
    const QString file = dir.write(QStringLiteral("file"), "text");
    const QString empty = dir.write(QStringLiteral("empty"), QByteArray());
    const QString folder = dir.path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = dir.path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString dangling = dir.path(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(dir.path(QStringLiteral("gone")), dangling));

    struct Case {
        const char *name;
        QString path;
        bool regular;
    };
    const Case cases[] = {
        {"a file", file, true},
        {"an empty file", empty, true},
        {"a link to a file", link, true},
        {"a folder", folder, false},
        {"a FIFO with no writer", fifo, false},  // neither may wait for a writer
        {"a device", QStringLiteral("/dev/zero"), false},
        {"a link to nothing", dangling, false},
        {"a missing path", dir.path(QStringLiteral("missing")), false},
        {"no path", QString(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWIsRegularFile(c.path), c.regular) << c.name;
        EXPECT_EQ(PKWReadRegularFilePrefix(c.path, 16).has_value(), c.regular) << c.name;
    }
}

TEST(Files, ReadsAtMostTheBytesAskedFor)
{
    const PKWScratchDir dir;
    struct Case {
        qsizetype fileBytes;
        qint64 maxBytes;
    };
    const Case cases[] = {{0, 16}, {10, 0}, {10, 10}, {100, 10}, {10, 100}, {300000, 200000}};
    for (const Case &c : cases) {
        const QByteArray bytes = sampleBytes(c.fileBytes);
        const QString path = dir.write(QStringLiteral("sample"), bytes);
        EXPECT_EQ(PKWReadRegularFilePrefix(path, c.maxBytes), bytes.left(c.maxBytes))
            << c.fileBytes << " bytes, at most " << c.maxBytes;
    }
    EXPECT_EQ(PKWReadRegularFilePrefix(dir.write(QStringLiteral("sample"), "text"), -1),
              std::nullopt);
}

TEST(Files, FolderEntryNamesAreTheFileSystemsBytes)
{
    const PKWScratchDir dir;
    // Latin-1 bytes that are not UTF-8, and names that are: each comes back byte for byte.
    const QList<QByteArray> fileNames = {"plain.txt", ".hidden",    "caf\xe9.txt",
                                         "\xff\xfe",  "日本語.txt", "..dots"};
    const QByteArray root = QFile::encodeName(dir.root()) + '/';
    // The scratch folder goes through QString names, which cannot hold the bytes that are not
    // UTF-8: those files are removed here.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray &name : fileNames) {
            ::unlink((root + name).constData());
        }
    });
    for (const QByteArray &name : fileNames) {
        const PKWUniqueFd created(
            ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(created.valid()) << name.toHex().constData();
    }
    ASSERT_EQ(::mkdir((root + "folder").constData(), 0700), 0);
    ASSERT_EQ(::mkfifo((root + "fifo").constData(), 0600), 0);

    QList<QByteArray> expected = fileNames;
    expected << "folder"
             << "fifo";
    QList<QByteArray> listed = PKWFolderEntryNames(dir.root());
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // A trailing slash names the same folder; what is no folder has no entries.
    EXPECT_EQ(PKWFolderEntryNames(dir.root() + QLatin1Char('/')).size(), expected.size());
    for (const QString &notAFolder :
         {dir.path(QStringLiteral("missing")), dir.path(QStringLiteral("plain.txt")), QString()}) {
        EXPECT_TRUE(PKWFolderEntryNames(notAFolder).isEmpty()) << notAFolder.toStdString();
    }
}

}  // namespace
