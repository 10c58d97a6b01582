// SPDX-License-Identifier: MIT
// Rich documents (doc, rtf, rtfd, html, htm, webarchive) through the document converter.
#include "text/RichDocumentContent.h"

#include "classify/PreviewKind.h"
#include "platform/BuildConfig.h"
#include "text/TextContent.h"
#include "text/TextDecoding.h"
#include "text/TextLimits.h"
#include "text/ToolRunner.h"

#include <QDir>
#include <QFileInfo>

QString PKWTextutilLaunchPath(const QString &applicationDir)
{
    const QString nextToProgram =
        QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/peekwell/textutil"));
    QString installed = QString::fromUtf8(PEEKWELL_TEXTUTIL_PATH);
    const QString inBuildTree = QString::fromUtf8(PEEKWELL_TEXTUTIL_BUILD_PATH);
    for (const QString &candidate : {nextToProgram, installed, inBuildTree}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable()) {
            return candidate;
        }
    }
    return installed;
}

PKWTextContent PKWRichDocumentContentForPath(const QString &path, const QString &converterPath)
{
    const QStringList arguments{QStringLiteral("-convert"), QStringLiteral("txt"),
                                QStringLiteral("-stdout"), QStringLiteral("--"), path};
    std::optional<QString> text = PKWRunTool(converterPath, arguments, kPKWTextutilOutputCap);
    if (text && !text->isEmpty()) {
        // Cut in UTF-16 units, wherever unit 65536 ends, even inside a word, but never
        // inside a surrogate pair.
        PKWCutToUnits(*text, kPKWTextPreviewMaxBytes);
        return PKWTextContent::shown(std::move(*text));
    }
    // The converter gave nothing: a document that is text itself is shown as it stands.
    if (PKWLooksLikeText(path)) {
        return PKWTextContentForPath(path);
    }
    return PKWTextContent::failed("Peekwell: textutil で読めませんでした: %@");
}
