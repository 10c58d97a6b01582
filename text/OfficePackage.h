// SPDX-License-Identifier: MIT
// The members of an Office Open XML or OpenDocument package, read one at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>

// True when unzip would read name as a pattern rather than literally.
bool PKWHasUnzipWildcard(const QString &name);

// unzip reads its archive argument as a wildcard pattern: "notes [v2].docx" would open
// "notes v.docx" when that file exists, and "a*.docx" every matching archive one after another.
// A package whose path holds a pattern character is therefore handed over through a symbolic
// link with a plain name in a private temporary folder, which unzip opens literally; the link
// goes with this object.
class PKWLiteralArchivePath {
public:
    explicit PKWLiteralArchivePath(const QString &path);
    const QString &path() const { return _path; }

private:
    QString _path;
    std::optional<QTemporaryDir> _dir;
};

// Each member read is cut after this many bytes (a member may inflate to gigabytes); the text
// shown is cut far earlier, at kPKWTextPreviewMaxBytes UTF-16 units.
inline constexpr std::uint32_t kPKWOfficeMemberCapBytes = 1048576;

// At most this many members are read from one package, so that a package naming thousands of
// sheets or slides costs a bounded number of runs.
inline constexpr int kPKWOfficeMaxMemberReads = 40;

// The members of one package. The real one runs unzip (below); the tests give members of their
// own.
class PKWPackageMembers {
public:
    virtual ~PKWPackageMembers() = default;
    // The member names, in the archive's order.
    virtual const QStringList &names() const = 0;
    // The member's bytes, at most kPKWOfficeMemberCapBytes of them (more means cut there);
    // nothing when the package has no such member, it cannot be read, or the reads ran out.
    virtual std::optional<QByteArray> read(const QString &name) = 0;
};

// The package at path through unzip: the listing once (unzip -Z1), then one bounded run per
// member read (unzip -p), each within the runner's time and address-space limits. Only a
// regular file is ever handed to unzip; a path unzip would read as a pattern is handed over
// under a plain name.
class PKWUnzipPackage final : public PKWPackageMembers {
public:
    explicit PKWUnzipPackage(const QString &path);

    const QStringList &names() const override { return _names; }
    // Only a listed member whose name unzip reads literally is read.
    std::optional<QByteArray> read(const QString &name) override;

private:
    std::optional<PKWLiteralArchivePath> _archive;
    QStringList _names;
    int _reads = 0;
};
