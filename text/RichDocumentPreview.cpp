// SPDX-License-Identifier: MIT
// Rich documents (doc, rtf, rtfd, html, htm, webarchive) through the document converter.
#include "text/RichDocumentPreview.h"

#include "app/AppDelegate.h"
#include "classify/PreviewKind.h"
#include "platform/BuildConfig.h"
#include "text/ToolRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString PKWTextutilLaunchPath(const QString &applicationDir)
{
    const QString nextToProgram =
        QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/peekwell/textutil"));
    const QString installed = QString::fromUtf8(PEEKWELL_TEXTUTIL_PATH);
    const QString inBuildTree = QString::fromUtf8(PEEKWELL_TEXTUTIL_BUILD_PATH);
    for (const QString &candidate : {nextToProgram, installed, inBuildTree}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable()) {
            return candidate;
        }
    }
    return installed;
}

bool PKWAppDelegate::buildTextutilWindowForPath(const QString &path, const QString &filename)
{
    const QString converter = ports().textutilPath.isEmpty()
                                  ? PKWTextutilLaunchPath(QCoreApplication::applicationDirPath())
                                  : ports().textutilPath;
    const QStringList arguments{QStringLiteral("-convert"), QStringLiteral("txt"),
                                QStringLiteral("-stdout"), QStringLiteral("--"), path};
    std::optional<QString> text = PKWRunTool(converter, arguments, kPKWTextutilOutputCap);
    if (text && !text->isEmpty()) {
        // Cut in UTF-16 units, wherever unit 65536 ends, even inside a word or a pair.
        if (text->size() > kPKWTextPreviewMaxBytes) {
            text->truncate(kPKWTextPreviewMaxBytes);
        }
        return buildTextWindowWithString(text, filename);
    }
    // The converter gave nothing: a document that is text itself is shown as it stands.
    if (PKWLooksLikeText(path)) {
        return buildTextWindowForPath(path, filename);
    }
    logLine("Peekwell: textutil で読めませんでした: %@", path);
    return false;
}
