// SPDX-License-Identifier: MIT
#include "classify/PathNames.h"

QString PKWLastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    if (end == 1 && path.at(0) == QLatin1Char('/')) {
        return QStringLiteral("/");
    }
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
