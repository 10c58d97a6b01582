// SPDX-License-Identifier: MIT
#include "classify/PathNames.h"

#include <QUrl>

// Works on path strings alone, without touching the file system. The extension is cut from the
// last component, so a period in a folder's name never counts.
QString PKWLastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    if (end == 1 && path.at(0) == QLatin1Char('/')) {
        return QStringLiteral("/");
    }
    // In "/a/b/" end is 4 and slash is 2, which leaves "b"; with no slash the -1 makes the cut
    // start at 0.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString PKWPathExtension(const QString &path)
{
    const QString name = PKWLastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name == QLatin1String("/")) {
        return {};
    }
    return name.mid(dot + 1);
}

QStringList PKWLocalPathsFromURIs(const QStringList &uris)
{
    QStringList paths;
    for (const QString &uri : uris) {
        if (uri.startsWith(QLatin1Char('/'))) {
            paths.append(uri);
            continue;
        }
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() &&
            (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
            // Not toLocalFile(): it makes "file://localhost/x" a UNC path "//localhost/x".
            paths.append(url.path(QUrl::FullyDecoded));
        }
    }
    return paths;
}
