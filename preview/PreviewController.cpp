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
#include <QPointer>
#include <memory>
#include <utility>

namespace {

// A step gives up after this many candidates in a row that could not be shown.
constexpr int kMaxStepTries = 40;

// Rounds each side to the nearest pixel: 300.6 by 200.4 gives 301 by 200.
QSize toContentSize(PKWSize size)
{
    return QSize(qRound(size.width), qRound(size.height));
}

}  // namespace

// The two ends are cut independently, so a format lacking one of them still loses the other, and
// one with neither comes back whole. "Peekwell: X: %@" gives "X".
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

// A path set in the ports wins. Otherwise the path is worked out from the program's own folder,
// anew on each call.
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

void PKWPreviewController::adoptEarlyRead(std::unique_ptr<PKWEarlyRead> read)
{
    _loader->adoptEarlyRead(std::move(read));
}

// Writes a line on every call for an unsupported file, so a step that passes over three such files
// logs three lines.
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
        // This return comes before any state is touched: a show or step under way goes on, and no
        // showFinished follows.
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
    startShow(
        path, kind, keepingPlacement,
        [this, path](bool shown, const char *failure) {
            if (!shown && failure) {
                emit showFailed(path, PKWReasonOfLogFormat(failure));
            }
            emit showFinished(path, shown);
        },
        /*showingBeforeRead=*/true);
    return true;
}

void PKWPreviewController::startShow(const QString &path, PKWPreviewKind kind,
                                     bool keepingPlacement,
                                     std::function<void(bool, const char *)> finished,
                                     bool showingBeforeRead)
{
    // The view shown before the read ended, and its size; none when the read came first.
    struct EarlyView {
        QPointer<QWidget> view;
        PKWSize size{0, 0};
    };
    auto early = std::make_shared<EarlyView>();
    PKWContentLoader::SizeKnown sizeKnown;
    if (showingBeforeRead) {
        sizeKnown = [this, path, keepingPlacement, early](PKWSize size) {
            PKWPreviewContent content = PKWEmptyPictureContent(size);
            early->view = content.view.get();
            early->size = content.size;
            if (!presentView(path, std::move(content.view), content.size, keepingPlacement,
                             /*unfilled=*/true)) {
                early->view = nullptr;
            }
        };
    }
    _loader->load(
        path, kind, converterPath(), _ports.settings.imageLongestSide,
        [this, path, keepingPlacement, early, finished = std::move(finished)](PKWReadContent read) {
            const char *failure = PKWReadFailureLogFormat(read);
            if (early->view) {
                finished(fillInPicture(path, *early->view, early->size, std::move(read)), failure);
                return;
            }
            const bool shown = presentContent(path, std::move(read), keepingPlacement);
            if (!shown && _unfilledView) {
                // The window holds a picture whose read this show dropped, never to fill in:
                // nothing is there to keep, so the preview goes.
                dismissPreview();
            }
            finished(shown, failure);
        },
        std::move(sizeKnown));
}

bool PKWPreviewController::presentContent(const QString &path, PKWReadContent read,
                                          bool keepingPlacement)
{
    std::optional<PKWPreviewContent> content =
        PKWPreviewContentFromRead(std::move(read), path, *_ports.log, _ports.settings);
    if (!content) {
        // A token is good for one show, shown or not.
        _activationToken.clear();
        return false;
    }
    return presentView(path, std::move(content->view), content->size, keepingPlacement,
                       /*unfilled=*/false);
}

bool PKWPreviewController::presentView(const QString &path, std::unique_ptr<QWidget> view,
                                       PKWSize size, bool keepingPlacement, bool unfilled)
{
    // A token is good for one activation: this show's (an early-shown picture's, not its fill).
    const QString activationToken = std::exchange(_activationToken, QString());
    // Set before the window shows, so whatever runs from its signals sees the picture to come.
    _unfilledView = unfilled ? view.get() : nullptr;
    const bool madeNow = installContentView(std::move(view), size, PKWLastPathComponent(path));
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

bool PKWPreviewController::fillInPicture(const QString &path, QWidget &view, PKWSize shownSize,
                                         PKWReadContent read)
{
    const std::optional<PKWSize> size =
        PKWFillPictureView(view, std::move(read), path, *_ports.log);
    if (!size) {
        // The window is up with nothing in it, for a picture that cannot be shown: the preview
        // goes, and the show ends as a failed one.
        dismissPreview();
        return false;
    }
    _unfilledView = nullptr;
    if (_window && toContentSize(*size) != toContentSize(shownSize)) {
        // The header told another size than the picture has: the window follows the picture,
        // keeping its top-left corner.
        const QPoint topLeft = _window->frameGeometry().topLeft();
        PKWSetContentSize(*_window, toContentSize(*size));
        _window->move(topLeft);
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
    // The preview stays up when no application could be started.
    if (_ports.defaultApplication->openInDefaultApplication(*_currentPath)) {
        dismissPreview();
    }
}

// The window is made once and then reused with new content, size and title. The result tells
// presentContent whether a placement is still needed.
bool PKWPreviewController::installContentView(std::unique_ptr<QWidget> view, PKWSize size,
                                              const QString &title)
{
    if (!_window) {
        _window = std::make_unique<PKWPreviewWindow>();
        // Closing only hides the window (no Qt::WA_DeleteOnClose): the controller keeps it.
        PKWSetContentSize(*_window, toContentSize(size));
        _window->setWindowTitle(title);
        _window->setContentView(std::move(view));
        // Connected only when the window is made. Connecting again on reuse would make one key
        // press run its handler several times.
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
    // move() places the frame's corner, which is why the corner was read from frameGeometry(). The
    // client area's corner would shift the window by its title bar on every step.
    _window->move(topLeft);
    _window->setWindowTitle(title);
    return false;
}

void PKWPreviewController::stepPreviewBy(int delta)
{
    if (_stepping || !_previewVisible || !_currentPath || _unfilledView) {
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
    // With no other file to go to, the step ends silently. The beep is kept for a step that tried
    // and ran out.
    if (n < 2) {
        _stepping = false;
        return;
    }
    qsizetype found = _navFiles->indexOf(*_currentPath);
    // When the full path is not in the list, the file name alone is compared, since the list may
    // spell the folder differently.
    if (found < 0) {
        const QString currentName = PKWLastPathComponent(*_currentPath);
        for (qsizetype k = 0; k < n; ++k) {
            if (PKWLastPathComponent(_navFiles->at(k)) == currentName) {
                found = k;
                break;
            }
        }
    }
    // A current file missing from the list gives no starting point, so the step ends without a
    // beep.
    if (found < 0) {
        _stepping = false;
        return;
    }
    // From index 2 with delta -1 the candidates are 1 and 0; index -1 then ends the step. There is
    // no wrapping round.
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
        startShow(
            candidate, kind, /*keepingPlacement=*/true,
            [this, candidate](bool shown, const char * /*failure*/) {
                if (!shown) {
                    continueStep();
                    return;
                }
                emit steppedTo(candidate);
                _stepping = false;
            },
            /*showingBeforeRead=*/false);
        return;
    }
    if (_stepping) {
        _stepping = false;
        _ports.beep->beep();
    }
}
