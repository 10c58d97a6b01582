// SPDX-License-Identifier: MIT
// The desktop as the workspace: "Finder" is the desktop's default file manager.
#include "platform/Workspace.h"

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/FinderIdentity.h"

#include <QDir>
#include <QProcess>

namespace {

class DesktopWorkspace final : public PKWWorkspacePort {
public:
    bool launchApplication(const QString &appName) override
    {
        if (appName != QStringLiteral("Finder")) {
            return false;
        }
        const std::optional<QString> entry = PKWDefaultDesktopEntryForMimeType(
            QStringLiteral("inode/directory"), QStringLiteral("FileManager"));
        if (!entry) {
            return false;
        }
        std::optional<QStringList> command = PKWCommandOfDesktopEntry(*entry);
        if (!command) {
            return false;
        }
        const QString program = command->takeFirst();
        // Detached: the file manager outlives us and is never our child to wait for.
        return QProcess::startDetached(program, *command, QDir::homePath());
    }

    QHash<QString, QString> activeApplication() override
    {
        return PKWActiveApplicationOfDisplay(_windows);
    }

private:
    PKWX11Windows _windows;
};

}  // namespace

PKWWorkspacePort &PKWSystemWorkspace()
{
    static DesktopWorkspace workspace;
    return workspace;
}
