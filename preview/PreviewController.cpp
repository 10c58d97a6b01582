// SPDX-License-Identifier: MIT
#include "preview/PreviewController.h"

#include "classify/PathNames.h"
#include "navigation/Stepping.h"
#include "preview/Placement.h"
#include "preview/PreviewContent.h"
#include "preview/PreviewWindow.h"
#include "text/RichDocumentContent.h"

#include <QCoreApplication>

namespace {

// A step gives up after this many candidates in a row that could not be shown.
constexpr int kMaxStepTries = 40;

QSize toContentSize(PKWSize size)
{
    return QSize(qRound(size.width), qRound(size.height));
}

}  // namespace

PKWPreviewController::PKWPreviewController(const PKWPorts &ports) : _ports(ports) {}

PKWPreviewController::~PKWPreviewController() = default;

QString PKWPreviewController::converterPath() const
{
    return _ports.textutilPath.isEmpty()
               ? PKWTextutilLaunchPath(QCoreApplication::applicationDirPath())
               : _ports.textutilPath;
}

bool PKWPreviewController::showPreviewForPath(const QString &pathArgument, bool keepingPlacement)
{
    // Our own copy: a nested dismissal (inside a tool wait) may drop the list the path came from.
    const QString path = pathArgument;  // NOLINT(performance-unnecessary-copy-initialization)
    const PKWPreviewKind kind = PKWKindForPath(path);
    if (kind == PKWKindNone) {
        _ports.log->writeLine(PKWFormatLogLine("Peekwell: 対応していない形式です: %@", path));
        return false;
    }
    return showPreviewOfKind(path, kind, keepingPlacement);
}

bool PKWPreviewController::showPreviewOfKind(const QString &pathArgument, PKWPreviewKind kind,
                                             bool keepingPlacement)
{
    // Our own copy, for the same reason as above.
    const QString path = pathArgument;  // NOLINT(performance-unnecessary-copy-initialization)
    std::optional<PKWPreviewContent> content =
        PKWPreviewContentForPath(path, kind, converterPath(), *_ports.log);
    if (!content) {
        return false;
    }
    const bool madeNow =
        installContentView(std::move(content->view), content->size, PKWLastPathComponent(path));
    if (!_window) {
        return false;
    }
    if (madeNow || !keepingPlacement) {
        PKWCenterOnScreen(*_window, PKWPlacementAnchor(*_ports.activeWindow, _agentMode));
    }
    _currentPath = path;
    // Activating the program and making the window key and front is one step for Qt.
    _window->show();
    _window->raise();
    _window->activateWindow();
    const bool wasVisible = _previewVisible;
    _previewVisible = true;
    if (!wasVisible) {
        emit previewVisibleChanged(true);
    }
    return true;
}

void PKWPreviewController::dismissPreview()
{
    if (!_previewVisible) {
        return;
    }
    _previewVisible = false;
    _navFiles.reset();
    _navDir.reset();
    emit previewVisibleChanged(false);
    if (_agentMode) {
        _window->hide();
        emit dismissed();
        return;
    }
    _window->close();
}

bool PKWPreviewController::installContentView(std::unique_ptr<QWidget> view, PKWSize size,
                                              const QString &title)
{
    if (!_window) {
        _window = std::make_unique<PKWPreviewWindow>();
        // Closing only hides the window (no Qt::WA_DeleteOnClose): the controller keeps it.
        PKWSetContentSize(*_window, toContentSize(size));
        _window->setWindowTitle(title);
        _window->setContentView(std::move(view));
        connect(_window.get(), &PKWPreviewWindow::dismissRequested, this,
                &PKWPreviewController::dismissPreview);
        connect(_window.get(), &PKWPreviewWindow::stepRequested, this,
                &PKWPreviewController::stepPreviewBy);
        return true;
    }
    // A reused window keeps its top-left corner and grows or shrinks to the right and down.
    const QPoint topLeft = _window->frameGeometry().topLeft();
    _window->setContentView(std::move(view));
    PKWSetContentSize(*_window, toContentSize(size));
    _window->move(topLeft);
    _window->setWindowTitle(title);
    return false;
}

void PKWPreviewController::stepPreviewBy(int delta)
{
    if (_stepping || !_previewVisible || !_currentPath) {
        return;
    }
    _stepping = true;
    doStepPreviewBy(delta);
    _stepping = false;
}

void PKWPreviewController::doStepPreviewBy(int delta)
{
    const QString folder = PKWDeletingLastPathComponent(*_currentPath);
    if (!_navFiles || !_navDir || *_navDir != folder) {
        QStringList siblings = PKWPreviewableSiblingsInFolder(folder);
        _navFiles = std::move(siblings);
        _navDir = folder;
    }

    const qsizetype n = _navFiles->size();
    if (n < 2) {
        return;
    }
    qsizetype found = _navFiles->indexOf(*_currentPath);
    if (found < 0) {
        const QString currentName = PKWLastPathComponent(*_currentPath);
        for (qsizetype k = 0; k < n; ++k) {
            if (PKWLastPathComponent(_navFiles->at(k)) == currentName) {
                found = k;
                break;
            }
        }
    }
    if (found < 0) {
        return;
    }

    int tries = 0;
    for (qsizetype i = found + delta; i >= 0 && i < n && tries < kMaxStepTries;
         i += delta, ++tries) {
        // A dismissal inside a show (while a tool runs) drops the list: the remaining tries
        // then have no candidate. Each candidate is our own copy, as the list it came from may
        // go while it is being shown.
        if (!_navFiles || i >= _navFiles->size()) {
            continue;
        }
        const QString candidate = _navFiles->at(i);
        if (_currentPath && candidate == *_currentPath) {
            continue;
        }
        if (showPreviewForPath(candidate, /*keepingPlacement=*/true)) {
            emit steppedTo(candidate);
            return;
        }
    }
    _ports.beep->beep();
}
