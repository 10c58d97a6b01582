// SPDX-License-Identifier: MIT
#include "platform/FileOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

class DesktopFileOpener final : public PKWFileOpenerPort {
public:
    // Qt hands the file to the desktop (xdg-open, or the portal in a sandbox), which starts
    // the application set for its type.
    bool openFile(const QString &path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

}  // namespace

PKWFileOpenerPort &PKWSystemFileOpener()
{
    static DesktopFileOpener opener;
    return opener;
}
