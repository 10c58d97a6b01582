// SPDX-License-Identifier: MIT
#include "preview/PreviewController.h"

#include "classify/PathNames.h"
#include "navigation/Stepping.h"
#include "preview/ContentLoader.h"
#include "preview/Placement.h"
#include "preview/PreviewContent.h"
#include "preview/PreviewWindow.h"
#include "preview/SiblingLists.h"
#include "text/RichDocumentContent.h"

#include <QCoreApplication>
#include <utility>

namespace {

// A step gives up after this many candidates in a row that could not be shown.
constexpr int kMaxStepTries = 40;

QSize toContentSize(PKWSize size)
{
    return QSize(qRound(size.width), qRound(size.height));
}

}  // namespace

QString PKWReasonOfLogFormat(const char *utf8Format)
{
    QString reason = QString::fromUtf8(utf8Format);
    const QLatin1String prefix("Peekwell: ");
    const QLatin1String pathSuffix(": %@");
    if (reason.startsWith(prefix)) {
        reason.remove(0, prefix.size());
    }
    if (reason.endsWith(pathSuffix)) {
        reason.chop(pathSuffix.size());
    }
    return reason;
}

PKWPreviewController::PKWPreviewController(const PKWPorts &ports)
    : _ports(ports),
      _siblingLists(std::make_unique<PKWSiblingLists>()),
      _loader(std::make_unique<PKWContentLoader>())
{
}

// The loader goes first (the last member): its workers are done before anything else goes.
PKWPreviewController::~PKWPreviewController() = default;

QString PKWPreviewController::converterPath() const
{
    return _ports.textutilPath.isEmpty()
               ? PKWTextutilLaunchPath(QCoreApplication::applicationDirPath())
               : _ports.textutilPath;
}

bool PKWPreviewController::showPending() const
{
    return _loader->busy();
}

PKWPreviewKind PKWPreviewController::kindToShow(const QString &path)
{
    const PKWPreviewKind kind = PKWKindForPath(path);
    if (kind == PKWKindNone) {
        _ports.log->writeLine(PKWFormatLogLine(kPKWUnsupportedKindLogFormat, path));
    }
    return kind;
}

bool PKWPreviewController::showPreviewForPath(const QString &path, bool keepingPlacement)
{
    const PKWPreviewKind kind = kindToShow(path);
    if (kind == PKWKindNone) {
        emit showFailed(path, PKWReasonOfLogFormat(kPKWUnsupportedKindLogFormat));
        return false;
    }
    return showPreviewOfKind(path, kind, keepingPlacement);
}

bool PKWPreviewController::showPreviewOfKind(const QString &path, PKWPreviewKind kind,
                                             bool keepingPlacement)
{
    // The newest wish wins: a step still looking for its file gives way.
    _stepping = false;
    _siblingLists->dropRequest();
    startShow(path, kind, keepingPlacement, [this, path](bool shown, const char *failure) {
        if (!shown && failure) {
            emit showFailed(path, PKWReasonOfLogFormat(failure));
        }
        emit showFinished(path, shown);
    });
    return true;
}

void PKWPreviewController::startShow(const QString &path, PKWPreviewKind kind,
                                     bool keepingPlacement,
                                     std::function<void(bool, const char *)> finished)
{
    _loader->load(
        path, kind, converterPath(), _ports.settings.imageLongestSide,
        [this, path, keepingPlacement, finished = std::move(finished)](PKWReadContent read) {
            const char *failure = PKWReadFailureLogFormat(read);
            finished(presentContent(path, std::move(read), keepingPlacement), failure);
        });
}

bool PKWPreviewController::presentContent(const QString &path, PKWReadContent read,
                                          bool keepingPlacement)
{
    // A token is good for one activation: this show's, shown or not.
    const QString activationToken = std::exchange(_activationToken, QString());
    std::optional<PKWPreviewContent> content =
        PKWPreviewContentFromRead(std::move(read), path, *_ports.log, _ports.settings);
    if (!content) {
        return false;
    }
    const bool madeNow =
        installContentView(std::move(content->view), content->size, PKWLastPathComponent(path));
    if (!_window) {
        return false;
    }
    // Where the window system places windows itself (Wayland) it knows best.
    if ((madeNow || !keepingPlacement) && !PKWWindowSystemPlacesWindows()) {
        PKWCenterOnScreen(*_window, PKWPlacementAnchor(*_ports.activeWindow, _agentMode));
    }
    _currentPath = path;
    _siblingLists->prepare(PKWDeletingLastPathComponent(path));
    // Activating the program and making the window key and front is one step for Qt.
    _ports.windowActivation->activateWithToken(activationToken, [this] {
        _window->show();
        _window->raise();
        _window->activateWindow();
    });
    const bool wasVisible = _previewVisible;
    _previewVisible = true;
    if (!wasVisible) {
        emit previewVisibleChanged(true);
    }
    return true;
}

void PKWPreviewController::dismissPreview()
{
    // What was still being read is no longer wanted, shown or not; a step under way ends
    // with the beep, as one whose list went.
    _loader->cancel();
    _siblingLists->dropRequest();
    _activationToken.clear();
    const bool endsAStep = std::exchange(_stepping, false);
    if (!_previewVisible) {
        if (endsAStep) {
            _ports.beep->beep();
        }
        return;
    }
    _previewVisible = false;
    _navFiles.reset();
    _navDir.reset();
    emit previewVisibleChanged(false);
    if (_agentMode) {
        _window->hide();
        emit dismissed();
    } else {
        _window->close();
    }
    if (endsAStep) {
        _ports.beep->beep();
    }
}

void PKWPreviewController::openShownFile()
{
    if (!_previewVisible || !_currentPath) {
        return;
    }
    if (_ports.defaultApplication->openInDefaultApplication(*_currentPath)) {
        dismissPreview();
    }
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
        connect(_window.get(), &PKWPreviewWindow::openRequested, this,
                &PKWPreviewController::openShownFile);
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
    const QString folder = PKWDeletingLastPathComponent(*_currentPath);
    if (_navFiles && _navDir && *_navDir == folder) {
        beginStep(delta);
        return;
    }
    // Made in the background since the preview was shown: usually ready by now.
    _siblingLists->requestList(folder, [this, folder, delta](const QStringList &files) {
        _navFiles = files;
        _navDir = folder;
        beginStep(delta);
    });
}

void PKWPreviewController::beginStep(int delta)
{
    const qsizetype n = _navFiles->size();
    if (n < 2) {
        _stepping = false;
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
        _stepping = false;
        return;
    }
    _step = Step{delta, found + delta, 0};
    continueStep();
}

void PKWPreviewController::continueStep()
{
    while (_stepping && _navFiles && _step.next >= 0 && _step.next < _navFiles->size() &&
           _step.tries < kMaxStepTries) {
        const QString candidate = _navFiles->at(_step.next);
        _step.next += _step.delta;
        ++_step.tries;
        if (_currentPath && candidate == *_currentPath) {
            continue;
        }
        const PKWPreviewKind kind = kindToShow(candidate);
        if (kind == PKWKindNone) {
            continue;
        }
        startShow(candidate, kind, /*keepingPlacement=*/true,
                  [this, candidate](bool shown, const char * /*failure*/) {
                      if (!shown) {
                          continueStep();
                          return;
                      }
                      emit steppedTo(candidate);
                      _stepping = false;
                  });
        return;
    }
    if (_stepping) {
        _stepping = false;
        _ports.beep->beep();
    }
}
