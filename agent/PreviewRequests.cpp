// SPDX-License-Identifier: MIT
// Requests of the file managers that call a previewer themselves when Space is pressed in
// them. Each is handled as the Space toggle would handle that press: a request to close a
// shown preview dismisses it; otherwise the file is shown like an open-document request.
#include "agent/Agent.h"
#include "classify/PathNames.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"

#include <QFileInfo>
#include <utility>

namespace {

// Enough to recognise the echoes of the last few steps; stepping faster than they come back
// is not possible by hand.
constexpr qsizetype kMostRememberedSelections = 16;

}  // namespace

bool PKWAgent::startAnsweringPreviewRequests()
{
    if (_answeringPreviewRequests) {
        return true;
    }
    _answeringPreviewRequests = _ports.previewerRequests->start(
        {[this](const QString &uri, bool closeIfShown, std::uint32_t parentWindow,
                const QString &activationToken) {
             previewRequestedForURI(uri, closeIfShown, parentWindow, activationToken);
         },
         [this] { closeRequested(); }});
    if (!_answeringPreviewRequests) {
        return false;
    }
    connect(&_controller, &PKWPreviewController::previewVisibleChanged, this, [this](bool visible) {
        if (!visible) {
            _selectionsAskedWhileShown.clear();
        }
        _ports.previewerRequests->setPreviewVisible(visible);
    });
    // The preview stays above the window that asked for it, as a dialog of it would.
    connect(&_controller, &PKWPreviewController::showFinished, this,
            [this](const QString &path, bool shown) {
                const std::optional<std::pair<QString, std::uint32_t>> parent =
                    std::exchange(_requestParent, std::nullopt);
                if (shown && parent && parent->first == path && _controller.window()) {
                    _ports.activeWindow->keepAbove(_controller.window()->winId(), parent->second);
                }
            });
    return true;
}

void PKWAgent::previewRequestedForURI(const QString &uri, bool closeIfShown,
                                      std::uint32_t parentWindow, const QString &activationToken)
{
    if (_controller.previewVisible() && closeIfShown) {
        _controller.dismissPreview();
        return;
    }
    const QStringList paths = PKWLocalPathsFromURIs({uri});
    if (paths.isEmpty()) {
        return;
    }
    const QString &path = paths.front();
    // A file manager that sees its selection move while the preview is shown asks for the new
    // one: the file shown already, or one stepped past since.
    if (_controller.previewVisible() &&
        (path == _controller.currentPath() || _selectionsAskedWhileShown.contains(path))) {
        return;
    }
    // As an open-document request after launch: agent mode runs only once launched.
    if (!QFileInfo::exists(path)) {
        return;
    }
    _requestParent.reset();
    // The caller's token lets the compositor give the preview the focus (Wayland).
    _controller.useActivationTokenForNextShow(activationToken);
    if (_controller.showPreviewForPath(path, /*keepingPlacement=*/false) && parentWindow != 0) {
        _requestParent.emplace(path, parentWindow);
    }
}

void PKWAgent::noteSelectionAskedWhileShown(const QString &path)
{
    if (!_controller.previewVisible()) {
        return;
    }
    if (_selectionsAskedWhileShown.size() >= kMostRememberedSelections) {
        _selectionsAskedWhileShown.removeFirst();
    }
    _selectionsAskedWhileShown.append(path);
}

void PKWAgent::closeRequested()
{
    if (_controller.previewVisible()) {
        _controller.dismissPreview();
    }
}
