// SPDX-License-Identifier: MIT
// The Space-key watch: which Space presses are taken, the toggle they queue, and the tracking
// of the front application that keeps the tap on only where it is wanted.
#include "finder/SpaceKeyWatch.h"

#include "app/AppDelegate.h"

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
    auto *delegate = static_cast<PKWAppDelegate *>(userInfo);
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        delegate->reenableEventTap();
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
    if (!delegate->shouldConsumeSpaceKey()) {
        return event;
    }
    // The preview work runs after this callback has returned and the press has been dropped.
    QMetaObject::invokeMethod(
        delegate, [delegate] { delegate->togglePreviewFromSpaceKey(); }, Qt::QueuedConnection);
    return nullptr;
}

PKWOSStatus PKWFrontSwitchHandler(PKWEventHandlerCallRef, PKWEventRef, void *userData)
{
    static_cast<PKWAppDelegate *>(userData)->pollFrontApp(nullptr);
    return eventNotHandledErr;
}

bool PKWAppDelegate::shouldConsumeSpaceKey()
{
    if (_previewVisible) {
        return true;
    }
    const QHash<QString, QString> front = _ports.workspace->activeApplication();
    if (!isFinder(front)) {
        return false;
    }
    // A file manager that calls its previewer on Space keeps the key.
    if (_ports.previewerRequests->previewsOnItsOwn(front)) {
        return false;
    }
    // Space typed into the Finder's rename field, location entry or search box is the user's.
    return !textFieldHasFocus(*_ports.focusedField, front);
}

void PKWAppDelegate::togglePreviewFromSpaceKey()
{
    // Queued: a preview may have been shown or dismissed, or the front changed, since the
    // press was taken.
    if (_previewVisible) {
        dismissPreview();
        return;
    }
    if (!finderIsFrontmost()) {
        return;
    }
    const std::optional<QString> path = currentFinderSelectionPath();
    if (path && canPreviewPath(*path)) {
        showPreviewForPath(*path);
    }
}

bool PKWAppDelegate::finderIsFrontmost()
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

void PKWAppDelegate::pollFrontApp(QTimer *)
{
    if (!_eventTap) {
        return;
    }
    // Here, never in the tap's callback: starting to follow the focus may ask the bus.
    _ports.focusedField->followFocus();
    const QHash<QString, QString> front = _ports.workspace->activeApplication();
    // While the Finder's text field has the focus Space is not even grabbed: the grab taking a
    // press, passed on or not, takes the keyboard focus from the window for that moment, and a
    // GTK list view ends its rename field's editing, the typed name lost, on that.
    const bool wanted = _previewVisible ||
                        (isFinder(front) && !_ports.previewerRequests->previewsOnItsOwn(front) &&
                         !textFieldHasFocus(*_ports.focusedField, front));
    if (wanted != _ports.keyboardTap->CGEventTapIsEnabled(*_eventTap)) {
        _ports.keyboardTap->CGEventTapEnable(*_eventTap, wanted);
    }
}

void PKWAppDelegate::reenableEventTap()
{
    if (_eventTap) {
        _ports.keyboardTap->CGEventTapEnable(*_eventTap, true);
    }
}
