// SPDX-License-Identifier: MIT
#include "text/OfficePackage.h"

#include "platform/BuildConfig.h"
#include "platform/Process.h"
#include "text/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

namespace {

// The listing of a package names each member once a line; this many bytes of it are enough for
// tens of thousands of members.
constexpr std::uint32_t kListingCapBytes = 1048576;

std::optional<QByteArray> runUnzip(const QStringList &arguments, std::uint32_t cap)
{
    return PKWRunProcessForOutput(QStringLiteral(PEEKWELL_UNZIP_PATH), arguments, cap,
                                  std::chrono::milliseconds(kPKWToolRunTimeLimitMs),
                                  kPKWToolAddressSpaceLimitBytes);
}

}  // namespace

bool PKWHasUnzipWildcard(const QString &name)
{
    for (const QChar c : name) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\') {
            return true;
        }
    }
    return false;
}

PKWLiteralArchivePath::PKWLiteralArchivePath(const QString &path) : _path(path)
{
    if (!PKWHasUnzipWildcard(path)) {
        return;
    }
    _dir.emplace(QDir::tempPath() + QStringLiteral("/peekwell-unzip-XXXXXX"));
    const QString link = _dir->filePath(QStringLiteral("package"));
    if (_dir->isValid() && !PKWHasUnzipWildcard(link) &&
        QFile::link(QFileInfo(path).absoluteFilePath(), link)) {
        _path = link;
    }
}

PKWUnzipPackage::PKWUnzipPackage(const QString &path)
{
    // Only a regular file can be a package: unzip would wait on a FIFO until the run's time
    // bound, and a device is never read.
    if (!QFileInfo(path).isFile()) {
        return;
    }
    _archive.emplace(path);
    const std::optional<QByteArray> listing =
        runUnzip({QStringLiteral("-Z1"), _archive->path()}, kListingCapBytes);
    if (!listing) {
        return;
    }
    // Member names are UTF-8 in every package an office suite writes.
    for (const QByteArray &line : listing->split('\n')) {
        if (!line.isEmpty() && !line.endsWith('/')) {
            _names.append(QString::fromUtf8(line));
        }
    }
}

std::optional<QByteArray> PKWUnzipPackage::read(const QString &name)
{
    if (!_archive || _reads >= kPKWOfficeMaxMemberReads || PKWHasUnzipWildcard(name) ||
        name.startsWith(u'-') || !_names.contains(name)) {
        return std::nullopt;
    }
    ++_reads;
    return runUnzip({QStringLiteral("-p"), _archive->path(), name}, kPKWOfficeMemberCapBytes);
}
