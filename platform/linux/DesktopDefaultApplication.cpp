// SPDX-License-Identifier: MIT
// The default application through the desktop entries: the entry that opens the file's MIME
// type (or the nearest type it is a kind of), started by GLib's gio, which runs its command
// line as the desktop would; xdg-open where gio is missing.
#include "platform/DefaultApplication.h"
#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace {

// This program's desktop entries: the viewer's and the agent's.
bool isOwnEntry(const QString &entryPath)
{
    const QString id = QFileInfo(entryPath).fileName();
    if (id.startsWith(QLatin1String("io.peekwell.Peekwell"))) {
        return true;
    }
    // An entry of the user's own that runs this program counts as ours too.
    const std::optional<QStringList> command = PKWCommandOfDesktopEntry(entryPath);
    if (!command || command->isEmpty()) {
        return false;
    }
    const QString program = command->front();
    const QString self = QCoreApplication::applicationFilePath();
    return QFileInfo(program).fileName() == QLatin1String("peekwell") ||
           (!self.isEmpty() &&
            QFileInfo(program).canonicalFilePath() == QFileInfo(self).canonicalFilePath());
}

class DesktopDefaultApplication final : public PKWDefaultApplicationPort {
public:
    bool openInDefaultApplication(const QString &path) override
    {
        const QFileInfo file(path);
        if (!file.exists()) {
            return false;
        }
        // The type, then the types it is a kind of, nearest first ("text/x-csrc", then
        // "text/plain"): the first with a default decides.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
        QStringList types{type.name()};
        types.append(type.allAncestors());
        std::optional<QString> entry;
        for (const QString &name : types) {
            entry = PKWDefaultDesktopEntryForMimeType(name, QString());
            if (entry) {
                break;
            }
        }
        if (!entry || isOwnEntry(*entry)) {
            return false;
        }
        const QString absolute = file.absoluteFilePath();
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty()) {
            return QProcess::startDetached(gio, {QStringLiteral("launch"), *entry, absolute});
        }
        const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        return !xdgOpen.isEmpty() && QProcess::startDetached(xdgOpen, {absolute});
    }
};

}  // namespace

PKWDefaultApplicationPort &PKWSystemDefaultApplication()
{
    static DesktopDefaultApplication application;
    return application;
}
