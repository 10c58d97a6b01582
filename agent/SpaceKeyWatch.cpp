// SPDX-License-Identifier: MIT
// The Space-key watch: which Space presses are taken, the toggle they queue, and the tracking
// of the front application that keeps the watch on only where it is wanted.
#include "agent/SpaceKeyWatch.h"

#include "agent/Agent.h"
#include "classify/PreviewKind.h"
#include "preview/PreviewController.h"

#include <QMetaObject>

namespace {

// Whether an editable text field of the front application has the focus, by the focus
// watcher's kept answer (no bus call): the application's own when the front window names its
// process, else the latest one.
bool textFieldHasFocus(const PKWFocusedFieldPort &focus, const PKWFrontApplication &front);

}  // namespace

PKWKeyDecision PKWAgent::decideKeyPress(const PKWKeyPress &press)
{
    if (!PKWIsPlainFirstSpace(press) || !shouldConsumeSpaceKey()) {
        return PKWKeyDecision::pass;
    }
    // The preview work runs after this decision has been answered and the press taken.
    QMetaObject::invokeMethod(
        this, [this] { togglePreviewFromSpaceKey(); }, Qt::QueuedConnection);
    return PKWKeyDecision::take;
}

PKWSpaceSituation PKWAgent::currentSituation()
{
    PKWSpaceSituation situation;
    situation.previewVisible = _controller.previewVisible();
    if (situation.previewVisible) {
        // Nothing else matters then: no need to ask the desktop.
        return situation;
    }
    const std::optional<PKWFrontApplication> front = frontFileManager();
    situation.fileManagerInFront = front.has_value();
    if (front) {
        situation.frontPreviewsOnItsOwn = _ports.previewerRequests->previewsOnItsOwn(*front);
        situation.textFieldFocused = textFieldHasFocus(*_ports.focusedField, *front);
        situation.selectionUnreachable = _selectionUnreachable;
    }
    return situation;
}

bool PKWAgent::shouldConsumeSpaceKey()
{
    return PKWShouldTakeSpace(currentSituation());
}

void PKWAgent::togglePreviewFromSpaceKey()
{
    // Queued: a preview may have been shown or dismissed, or the front changed, since the
    // press was taken. A preview still being read counts as shown: this press drops it.
    if (_controller.previewVisible() || _controller.showPending()) {
        _controller.dismissPreview();
        return;
    }
    if (!fileManagerIsFrontmost()) {
        return;
    }
    const std::optional<QString> path = currentSelectionPath();
    if (!path) {
        return;
    }
    // The kind is decided once, here: a file of no kind is passed over without a line, and
    // only the desktop notice says so.
    const PKWPreviewKind kind = PKWKindForPath(*path);
    if (kind == PKWKindNone) {
        tellCannotShow(*path, PKWReasonOfLogFormat(kPKWUnsupportedKindLogFormat));
        return;
    }
    (void)_controller.showPreviewOfKind(*path, kind, /*keepingPlacement=*/false);
}

bool PKWAgent::fileManagerIsFrontmost()
{
    return frontFileManager().has_value();
}

std::optional<PKWFrontApplication> PKWAgent::frontFileManager()
{
    std::optional<PKWFrontApplication> front = _ports.frontApplication->frontApplication();
    if (front && !_ports.fileManager->isFileManager(*front)) {
        front.reset();
    }
    return front;
}

namespace {

bool textFieldHasFocus(const PKWFocusedFieldPort &focus, const PKWFrontApplication &front)
{
    const PKWFocusedField focused =
        front.pid != 0 ? focus.focusedFieldOf(front.pid) : focus.focusedField();
    return focused == PKWFocusedField::editableText;
}

}  // namespace

void PKWAgent::pollFrontApp()
{
    if (!_keyWatch) {
        return;
    }
    // Here, never in the key watch's decision: starting to follow the focus, and looking
    // whether the file manager's selection can be reached, may ask the bus. Without the
    // file-manager link neither is asked: Space is then taken only to close a preview.
    if (_selectionReadable) {
        _ports.focusedField->followFocus();
        if (const std::optional<PKWFrontApplication> front = frontFileManager()) {
            lookWhetherSelectionReachable(*front);
        }
    }
    // While the file manager's text field has the focus Space is not even grabbed: the grab
    // taking a press, passed on or not, takes the keyboard focus from the window for that
    // moment, and a GTK list view ends its rename field's editing, the typed name lost, on that.
    const bool wanted = shouldConsumeSpaceKey();
    if (wanted != _keyWatch->isEnabled()) {
        _keyWatch->setEnabled(wanted);
    }
}

void PKWAgent::reenableKeyWatch()
{
    if (_keyWatch) {
        _keyWatch->setEnabled(true);
    }
}
