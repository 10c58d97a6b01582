// SPDX-License-Identifier: MIT
#include "platform/Files.h"

#include "platform/linux/UniqueFd.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace {

// unique_ptr skips its deleter for null, so a failed opendir is never passed to closedir.
struct FolderCloser {
    void operator()(DIR *folder) const { closedir(folder); }
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

}  // namespace

// An empty file or a maxBytes of 0 gives an empty array; nothing is returned only for bad
// arguments or a failure, and a failed read drops the bytes already read.
std::optional<QByteArray> PKWReadRegularFilePrefix(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty() || maxBytes < 0) {
        return std::nullopt;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below then
    // refuses it before any read.
    const PKWUniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    qint64 filled = 0;
    // One read may return less than asked. With maxBytes 4096 and a 1000-byte file, the first
    // gives 1000, the next gives 0 and ends the loop, and the unfilled tail is cut off.
    while (filled < maxBytes) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(maxBytes - filled));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

QList<QByteArray> PKWFolderEntryNames(const QString &folder)
{
    QList<QByteArray> names;
    const FolderHandle handle(opendir(QFile::encodeName(folder).constData()));
    if (!handle) {
        return names;
    }
    while (const dirent *entry = readdir(handle.get())) {
        const char *name = entry->d_name;
        // Only "." and ".." are skipped; hidden names such as ".config" stay.
        if ((name[0] == '.' && name[1] == '\0') ||
            (name[0] == '.' && name[1] == '.' && name[2] == '\0')) {
            continue;
        }
        // Copied, because the next readdir may overwrite the entry.
        names.append(QByteArray(name));
    }
    return names;
}

bool PKWIsRegularFile(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}
