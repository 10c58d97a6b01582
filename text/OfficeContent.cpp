// SPDX-License-Identifier: MIT
// Office Open XML and OpenDocument packages: the text of their main XML member, extracted by
// unzip and reduced to plain text by the fixed string rules.
#include "platform/BuildConfig.h"
#include "text/OfficeText.h"
#include "text/TextContent.h"
#include "text/TextDecoding.h"
#include "text/TextLimits.h"
#include "text/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The runner stops unzip once this much of its output has been read (a member may inflate to
// gigabytes); the text window shows at most kPKWTextPreviewMaxBytes characters of the result.
constexpr std::uint32_t kPKWOfficeOutputCap = 1048576;

bool hasUnzipWildcard(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\') {
            return true;
        }
    }
    return false;
}

// unzip reads its archive argument as a wildcard pattern: "notes [v2].docx" would open
// "notes v.docx" when that file exists, and "a*.docx" every matching archive one after another.
// A package whose path holds a pattern character is therefore handed over through a symbolic
// link with a plain name in a private temporary folder, which unzip opens literally.
class PKWLiteralArchivePath {
public:
    explicit PKWLiteralArchivePath(const QString &path) : _path(path)
    {
        if (!hasUnzipWildcard(path)) {
            return;
        }
        _dir.emplace(QDir::tempPath() + QStringLiteral("/peekwell-unzip-XXXXXX"));
        const QString link = _dir->filePath(QStringLiteral("package"));
        if (_dir->isValid() && !hasUnzipWildcard(link) &&
            QFile::link(QFileInfo(path).absoluteFilePath(), link)) {
            _path = link;
        }
    }
    const QString &path() const { return _path; }

private:
    QString _path;
    std::optional<QTemporaryDir> _dir;
};

}  // namespace

PKWTextContent PKWOfficeContentForPath(const QString &path)
{
    const QString member = PKWOfficeMemberForPath(path);
    std::optional<QString> text;
    // Only a regular file can be a package: unzip would wait on a FIFO until the run's time
    // bound, and a device is never read.
    if (QFileInfo(path).isFile()) {
        const PKWLiteralArchivePath archive(path);
        const std::optional<QString> xml =
            PKWRunTool(QStringLiteral(PEEKWELL_UNZIP_PATH),
                       {QStringLiteral("-p"), archive.path(), member}, kPKWOfficeOutputCap);
        if (xml) {
            text = PKWPlainTextFromOfficeXML(*xml);
        }
    }
    if (!text || text->isEmpty()) {
        return PKWTextContent::failed("Peekwell: 本文を取り出せませんでした: %@");
    }
    PKWCutToUnits(*text, kPKWTextPreviewMaxBytes);
    return PKWTextContent::shown(std::move(*text));
}
