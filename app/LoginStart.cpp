// SPDX-License-Identifier: MIT
#include "app/LoginStart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <utility>

namespace {

// A program path as one argument of an Exec line: quoted where it holds anything but the
// plainest characters, with the characters the desktop entry format reserves escaped inside
// the quotes, and every backslash doubled once more for the string value it becomes.
QString execArgument(const QString &path)
{
    bool plain = !path.isEmpty();
    for (const QChar c : path) {
        plain = plain && (c.isLetterOrNumber() || QStringLiteral("/._-+").contains(c));
    }
    if (plain) {
        return path;
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (QStringLiteral("\"`$\\").contains(c)) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

// A string value of a desktop entry: backslashes and line breaks escaped.
QString stringValue(const QString &text)
{
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

}  // namespace

QString PKWUserAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

PKWLoginStart::PKWLoginStart(QString autostartFolder, QString program)
    : _folder(std::move(autostartFolder)), _program(std::move(program))
{
}

QString PKWLoginStart::entryPath() const
{
    return _folder + QStringLiteral("/io.peekwell.Peekwell-agent.desktop");
}

bool PKWLoginStart::enabled() const
{
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool inMainGroup = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (inMainGroup && ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
                            (key == QLatin1String("X-GNOME-Autostart-enabled") &&
                             value == QLatin1String("false")))) {
            return false;
        }
    }
    return true;
}

bool PKWLoginStart::setEnabled(bool enabled) const
{
    if (!enabled) {
        return !QFile::exists(entryPath()) || QFile::remove(entryPath());
    }
    if (!QDir().mkpath(_folder)) {
        return false;
    }
    QSaveFile entry(entryPath());
    if (!entry.open(QIODevice::WriteOnly)) {
        return false;
    }
    entry.write(entryText(_program).toUtf8());
    return entry.commit();
}

QString PKWLoginStart::entryText(const QString &program)
{
    // The same entry as the one installed beside the program, for this program wherever it
    // is; TryExec keeps a removed program from being looked for at every login.
    return QStringList{
               QStringLiteral("[Desktop Entry]"),
               QStringLiteral("Type=Application"),
               QStringLiteral("Name=Peekwell agent"),
               QString::fromUtf8("Name[ja]=Peekwell エージェント"),
               QString::fromUtf8("Comment=Space-bar preview for the file manager  /  "
                                 "ファイルマネージャでスペースキーのプレビュー"),
               QString::fromUtf8("Comment[ja]=ファイルマネージャでスペースキーのプレビュー"),
               QStringLiteral("Exec=") + execArgument(program) + QStringLiteral(" --agent"),
               QStringLiteral("TryExec=") + stringValue(program),
               QStringLiteral("Icon=io.peekwell.Peekwell"),
               QStringLiteral("Terminal=false"),
               QStringLiteral("NoDisplay=true"),
               QStringLiteral("X-GNOME-Autostart-Phase=Applications"),
           }
               .join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}
