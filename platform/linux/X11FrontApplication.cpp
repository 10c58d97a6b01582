// SPDX-License-Identifier: MIT
// The front application on X11: the window manager keeps the active window in the root
// window's _NET_ACTIVE_WINDOW property; a change of it is a new front application. The watch's
// own connection is read from the starting thread's event loop, so the notice runs there.
// While the watch runs, the answer is kept until the active window changes: asking costs no
// round trip to the X server then, which keeps the idle agent's polls cheap.
#include "platform/linux/X11FrontApplication.h"

#include "platform/linux/FileManagerIdentity.h"
#include "platform/linux/X11Windows.h"
#include "platform/linux/Xcb.h"

#include <QSocketNotifier>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

class ActiveWindowWatch {
public:
    ActiveWindowWatch(PKWXcbDisplay display, xcb_atom_t activeWindow, std::function<void()> changed)
        : _display(std::move(display)),
          _activeWindow(activeWindow),
          _changed(std::move(changed)),
          _notifier(xcb_get_file_descriptor(connection()), QSocketNotifier::Read)
    {
        _lastActive = currentActiveWindow();
        QObject::connect(&_notifier, &QSocketNotifier::activated, &_notifier,
                         [this] { readEvents(); });
    }

    // Reads events that the set-up requests may have queued already.
    void readEvents()
    {
        if (readSwitch() && _changed) {
            _changed();
        }
    }

    // Reads the events already queued on the connection without waiting for more, and
    // answers whether another window became the active one since the last answer; the notice
    // of it is then sent from the event loop, never from inside the caller.
    bool switchedSinceLastAsked()
    {
        if (readSwitch() && _changed) {
            QMetaObject::invokeMethod(&_notifier, _changed, Qt::QueuedConnection);
        }
        return std::exchange(_switchedSinceAsked, false);
    }

    bool healthy() const { return !xcb_connection_has_error(connection()); }

private:
    // Reads the queued events; true when the active window changed.
    bool readSwitch()
    {
        bool switched = false;
        while (PKWXcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection())}) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                continue;
            }
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if (notify->atom == _activeWindow && notify->window == _display.root) {
                switched = true;
            }
        }
        if (xcb_connection_has_error(connection())) {
            _notifier.setEnabled(false);
            return false;
        }
        if (!switched) {
            return false;
        }
        // Window managers rewrite the property with the same value; only a change counts.
        const xcb_window_t active = currentActiveWindow();
        if (active == _lastActive) {
            return false;
        }
        _lastActive = active;
        _switchedSinceAsked = true;
        return true;
    }

    xcb_connection_t *connection() const { return _display.connection.get(); }

    xcb_window_t currentActiveWindow() const
    {
        const std::vector<std::uint32_t> value =
            PKWXcbCardinalProperty(connection(), _display.root, _activeWindow);
        return value.empty() ? XCB_NONE : value.front();
    }

    PKWXcbDisplay _display;
    const xcb_atom_t _activeWindow;
    const std::function<void()> _changed;
    QSocketNotifier _notifier;
    xcb_window_t _lastActive = XCB_NONE;
    bool _switchedSinceAsked = false;
};

class X11FrontApplication final : public PKWFrontApplicationPort {
public:
    std::optional<PKWFrontApplication> frontApplication() override
    {
        const bool switched = _watch && _watch->switchedSinceLastAsked();
        if (_watch && _watch->healthy() && !switched && _kept) {
            return _kept;
        }
        std::optional<PKWFrontApplication> front = PKWFrontApplicationOfDisplay(_windows);
        // No answer may be a passing failure (a connection being made again): not kept.
        if (_watch && front) {
            _kept = front;
        } else {
            _kept.reset();
        }
        return front;
    }

    std::optional<PKWFrontWatchFailure> startWatching(std::function<void()> changed) override
    {
        _watch.reset();
        _kept.reset();
        std::optional<PKWXcbDisplay> display = PKWXcbConnectToDisplay();
        if (!display) {
            return PKWFrontWatchFailure::noDisplay;
        }
        xcb_connection_t *const c = display->connection.get();
        const xcb_atom_t supported = PKWXcbInternAtom(c, "_NET_SUPPORTED");
        const xcb_atom_t activeWindow = PKWXcbInternAtom(c, "_NET_ACTIVE_WINDOW");
        const std::vector<std::uint32_t> features =
            PKWXcbCardinalProperty(c, display->root, supported);
        if (activeWindow == XCB_NONE ||
            std::find(features.begin(), features.end(), activeWindow) == features.end()) {
            return PKWFrontWatchFailure::activeWindowNotReported;
        }
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        const xcb_void_cookie_t select =
            xcb_change_window_attributes_checked(c, display->root, XCB_CW_EVENT_MASK, &mask);
        if (PKWXcbReply<xcb_generic_error_t> error{xcb_request_check(c, select)}) {
            return PKWFrontWatchFailure::changesNotReported;
        }
        _watch = std::make_unique<ActiveWindowWatch>(std::move(*display), activeWindow,
                                                     std::move(changed));
        _watch->readEvents();
        return std::nullopt;
    }

    void stopWatching() override
    {
        _watch.reset();
        _kept.reset();
    }

private:
    PKWX11Windows _windows;
    std::unique_ptr<ActiveWindowWatch> _watch;
    // The last answer while the watch runs, until the active window changes.
    std::optional<PKWFrontApplication> _kept;
};

}  // namespace

std::unique_ptr<PKWFrontApplicationPort> PKWMakeX11FrontApplication()
{
    return std::make_unique<X11FrontApplication>();
}
