// SPDX-License-Identifier: MIT
// The Space-key watch: which Space presses are taken, the toggle they queue, and the tracking
// of the front application that keeps the tap on only where it is wanted.
#include "agent/SpaceKeyWatch.h"

#include "agent/Agent.h"
#include "classify/PreviewKind.h"
#include "preview/PreviewController.h"

#include <QMetaObject>

namespace {

const QString kFinderBundleIdentifier = QStringLiteral("com.apple.finder");
const QString kFinderName = QStringLiteral("Finder");

// Whether an active-application description is the Finder's.
bool isFinder(const QHash<QString, QString> &application);

// Whether an editable text field of the front application has the focus, by the focus
// watcher's kept answer (no bus call): the application's own when the front window names its
// process, else the latest one.
bool textFieldHasFocus(const PKWFocusedFieldPort &focus, const QHash<QString, QString> &front);

}  // namespace

PKWKeyEvent *PKWTapCallback(PKWCGEventTapProxy, PKWCGEventType type, PKWKeyEvent *event,
                            void *userInfo)
{
    auto *agent = static_cast<PKWAgent *>(userInfo);
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        agent->reenableEventTap();
        return event;
    }
    if (type != kCGEventKeyDown) {
        return event;
    }
    if (CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) != kPKWKeyCodeSpace) {
        return event;
    }
    if (CGEventGetFlags(event) & kPKWSpaceBlockingModifiers) {
        return event;
    }
    if (CGEventGetIntegerValueField(event, kCGKeyboardEventAutorepeat) != 0) {
        return event;
    }
    if (!agent->shouldConsumeSpaceKey()) {
        return event;
    }
    // The preview work runs after this callback has returned and the press has been dropped.
    QMetaObject::invokeMethod(
        agent, [agent] { agent->togglePreviewFromSpaceKey(); }, Qt::QueuedConnection);
    return nullptr;
}

PKWOSStatus PKWFrontSwitchHandler(PKWEventHandlerCallRef, PKWEventRef, void *userData)
{
    static_cast<PKWAgent *>(userData)->pollFrontApp();
    return eventNotHandledErr;
}

PKWSpaceSituation PKWAgent::currentSituation()
{
    PKWSpaceSituation situation;
    situation.previewVisible = _controller.previewVisible();
    if (situation.previewVisible) {
        // Nothing else matters then: no need to ask the desktop.
        return situation;
    }
    const QHash<QString, QString> front = _ports.workspace->activeApplication();
    situation.fileManagerInFront = isFinder(front);
    if (situation.fileManagerInFront) {
        situation.frontPreviewsOnItsOwn = _ports.previewerRequests->previewsOnItsOwn(front);
        situation.textFieldFocused = textFieldHasFocus(*_ports.focusedField, front);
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
    // press was taken.
    if (_controller.previewVisible()) {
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
    // The kind is decided once, here: a file of no kind is passed over without a line.
    const PKWPreviewKind kind = PKWKindForPath(*path);
    if (kind != PKWKindNone) {
        (void)_controller.showPreviewOfKind(*path, kind, /*keepingPlacement=*/false);
    }
}

bool PKWAgent::fileManagerIsFrontmost()
{
    return isFinder(_ports.workspace->activeApplication());
}

namespace {

bool isFinder(const QHash<QString, QString> &application)
{
    const auto identifier = application.constFind(QStringLiteral("NSApplicationBundleIdentifier"));
    if (identifier != application.constEnd() && *identifier == kFinderBundleIdentifier) {
        return true;
    }
    const auto name = application.constFind(QStringLiteral("NSApplicationName"));
    return name != application.constEnd() && *name == kFinderName;
}

bool textFieldHasFocus(const PKWFocusedFieldPort &focus, const QHash<QString, QString> &front)
{
    bool pidKnown = false;
    const std::uint32_t pid =
        front.value(QStringLiteral("NSApplicationProcessIdentifier")).toUInt(&pidKnown);
    const PKWFocusedField focused =
        pidKnown && pid != 0 ? focus.focusedFieldOf(pid) : focus.focusedField();
    return focused == PKWFocusedField::editableText;
}

}  // namespace

void PKWAgent::pollFrontApp()
{
    if (!_eventTap) {
        return;
    }
    // Here, never in the tap's callback: starting to follow the focus may ask the bus.
    _ports.focusedField->followFocus();
    // While the file manager's text field has the focus Space is not even grabbed: the grab
    // taking a press, passed on or not, takes the keyboard focus from the window for that
    // moment, and a GTK list view ends its rename field's editing, the typed name lost, on that.
    const bool wanted = PKWShouldTakeSpace(currentSituation());
    if (wanted != _ports.keyboardTap->CGEventTapIsEnabled(*_eventTap)) {
        _ports.keyboardTap->CGEventTapEnable(*_eventTap, wanted);
    }
}

void PKWAgent::reenableEventTap()
{
    if (_eventTap) {
        _ports.keyboardTap->CGEventTapEnable(*_eventTap, true);
    }
}
