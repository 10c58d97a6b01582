// SPDX-License-Identifier: MIT
#include "platform/FileManagerScripts.h"

const char kPKWSelectionScriptSource[] =
    "tell application \"Finder\"\n"
    "  try\n"
    "    set sel to selection as list\n"
    "    if (count of sel) is 0 then return \"\"\n"
    "    return POSIX path of ((item 1 of sel) as alias)\n"
    "  on error\n"
    "    return \"\"\n"
    "  end try\n"
    "end tell";

const char kPKWSelectionSettingScriptFormat[] =
    "tell application \"Finder\"\n"
    "  try\n"
    "    set selection to {(POSIX file \"%@\") as alias}\n"
    "  end try\n"
    "end tell";

const char kPKWFinderApplicationName[] = "Finder";

QString PKWEscapeForScriptString(const QString &path)
{
    QString escaped = path;
    // Backslashes first, so the ones added for the quotes are not doubled again.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return escaped;
}

QString PKWSelectionSettingScriptForPath(const QString &path)
{
    // One substitution at the format's only placeholder: a "%@" inside the path stays as it is.
    QString source = QString::fromUtf8(kPKWSelectionSettingScriptFormat);
    const qsizetype placeholder = source.indexOf(QStringLiteral("%@"));
    source.replace(placeholder, 2, PKWEscapeForScriptString(path));
    return source;
}
