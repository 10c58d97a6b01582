// SPDX-License-Identifier: MIT
// The process list of the X display.
#include "platform/linux/X11ProcessList.h"

#include "platform/linux/FileManagerIdentity.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Lists the processes that own managed windows on the X display, and asks the window manager to
// activate the topmost window of one. Both jobs start with connect(), which opens the display and
// fills in the root window and atoms that the later property reads rely on. From there the root's
// window list leads through each window's process id to its owner, leaving out windows of other
// machines. The connection, root and atoms are kept between calls with no lock, so calls must not
// overlap.
struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
// xcb hands over replies as malloc'ed memory that the caller must release with free(), not delete.
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Indexes both kAtomNames and _atoms, so a new entry needs its name at the same position there;
// kAtomCount must stay last to give the array size.
enum AtomIndex {
    kClientList,
    kClientListStacking,
    kWmPid,
    kActiveWindow,
    kWindowType,
    kWindowTypeNormal,
    kWindowTypeDialog,
    kAtomCount
};
constexpr std::array<const char *, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST",          "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID",
    "_NET_ACTIVE_WINDOW",        "_NET_WM_WINDOW_TYPE",       "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG"};

// Source indication 2: the request comes from a pager-like tool acting for the user, which
// window managers honour without their focus-stealing prevention.
constexpr std::uint32_t kSourceIndicationPager = 2;

class X11ProcessList final : public PKWProcessList {
public:
    std::vector<std::uint32_t> processes() override { return windowOwners(); }

    std::optional<QString> nameOf(std::uint32_t pid) override { return PKWProcessNameOf(pid); }

    bool bringToFront(std::uint32_t pid) override
    {
        if (pid == 0 || !connect()) {
            return false;
        }
        const std::optional<xcb_window_t> window = topmostWindowOf(pid);
        if (!window) {
            return false;
        }
        xcb_client_message_event_t message;
        // Clears the fields not set below, such as data32[3] and data32[4], which are sent along
        // with the rest of the event.
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = *window;
        message.type = _atoms[kActiveWindow];
        message.data.data32[0] = kSourceIndicationPager;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = XCB_NONE;
        // The event goes to the root, where the window manager listens with these masks;
        // message.window tells it which window is meant.
        xcb_send_event(_connection.get(), 0, _root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        // A round trip: the request has reached the server when this answers.
        XcbReply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(
            _connection.get(), xcb_get_input_focus(_connection.get()), nullptr));
        // True means that the server got the request, not that the window is in front: the window
        // manager may still decide otherwise.
        return sync != nullptr;
    }

private:
    // Opens the display on first use, and again after the connection broke.
    bool connect()
    {
        if (_connection && !xcb_connection_has_error(_connection.get())) {
            return true;
        }
        _connection.reset();
        int screenNumber = 0;
        // Held in a local until the root and atoms are set, so an early return closes it and
        // leaves _connection empty for the next call to try again.
        XcbConnection connection(xcb_connect(nullptr, &screenNumber));
        if (!connection || xcb_connection_has_error(connection.get())) {
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
        // For display :0.1 screenNumber is 1 and the loop steps once. rem counts the screens left,
        // so 0 afterwards means there is no screen of that number.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            return false;
        }
        _root = screens.data->root;
        std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
        // All requests are sent before the first reply is awaited, so the lookups share about one
        // round trip instead of taking one each.
        for (int i = 0; i < kAtomCount; ++i) {
            cookies[i] = xcb_intern_atom(connection.get(), 0,
                                         static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                         kAtomNames[i]);
        }
        for (int i = 0; i < kAtomCount; ++i) {
            XcbReply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(connection.get(), cookies[i], nullptr));
            _atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        }
        _connection = std::move(connection);
        return true;
    }

    // The 32-bit values of a property, empty when it is missing or of another format.
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        std::vector<std::uint32_t> values;
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            _connection.get(),
            xcb_get_property(_connection.get(), 0, window, property, type, 0, UINT32_MAX / 4),
            nullptr));
        if (!reply || reply->format != 32) {
            return values;
        }
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes: three window ids give 12, so count is 3. A property of another
        // type comes back without a value and yields an empty list.
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        values.assign(data, data + count);
        return values;
    }

    // The managed top-level windows, bottom to top where the window manager tells the stacking.
    std::vector<xcb_window_t> clientWindows()
    {
        std::vector<xcb_window_t> windows =
            cardinals(_root, _atoms[kClientListStacking], XCB_ATOM_WINDOW);
        // This list is in mapping order, not stacking order, so with it the "topmost" window is
        // just the last one listed.
        if (windows.empty()) {
            windows = cardinals(_root, _atoms[kClientList], XCB_ATOM_WINDOW);
        }
        return windows;
    }

    std::optional<std::uint32_t> processOf(xcb_window_t window)
    {
        const std::vector<std::uint32_t> pid = cardinals(window, _atoms[kWmPid], XCB_ATOM_CARDINAL);
        // isLocal() comes last because it costs a further round trip, which a window without a
        // usable process id does not need.
        if (pid.empty() || pid.front() == 0 || !isLocal(window)) {
            return std::nullopt;
        }
        return pid.front();
    }

    // A window of another machine (WM_CLIENT_MACHINE) names a process id of that machine.
    bool isLocal(xcb_window_t window)
    {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            _connection.get(),
            xcb_get_property(_connection.get(), 0, window, XCB_ATOM_WM_CLIENT_MACHINE,
                             XCB_ATOM_STRING, 0, 64),
            nullptr));
        // A window that names no machine counts as local, as does one whose property cannot be
        // read.
        if (!reply || xcb_get_property_value_length(reply.get()) == 0) {
            return true;
        }
        const QByteArray machine(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
        // Zero-filled and passed one byte short, so the name stays terminated even if
        // gethostname() cuts it off.
        std::array<char, HOST_NAME_MAX + 1> host{};
        if (gethostname(host.data(), host.size() - 1) != 0) {
            return true;
        }
        return machine == QByteArray(host.data());
    }

    // Windows the user works in: of no type, or normal or dialog windows. A file manager's
    // desktop window, docks and the like cannot take the front.
    bool isApplicationWindow(xcb_window_t window)
    {
        const std::vector<std::uint32_t> types =
            cardinals(window, _atoms[kWindowType], XCB_ATOM_ATOM);
        if (types.empty()) {
            return true;
        }
        // Only the first type listed decides; a normal or dialog type further down the list does
        // not count.
        return types.front() == _atoms[kWindowTypeNormal] ||
               types.front() == _atoms[kWindowTypeDialog];
    }

    // Every process owning a managed window, once each, in the window manager's order.
    std::vector<std::uint32_t> windowOwners()
    {
        std::vector<std::uint32_t> processes;
        if (!connect()) {
            return processes;
        }
        // Windows owned by 10, 20 and 10 give 10, 20: a process takes the place of its first
        // window. The stacking list is not used here, so raising a window does not reorder the
        // result.
        for (const xcb_window_t window : cardinals(_root, _atoms[kClientList], XCB_ATOM_WINDOW)) {
            const std::optional<std::uint32_t> pid = processOf(window);
            if (pid && std::find(processes.begin(), processes.end(), *pid) == processes.end()) {
                processes.push_back(*pid);
            }
        }
        return processes;
    }

    std::optional<xcb_window_t> topmostWindowOf(std::uint32_t pid)
    {
        const std::vector<xcb_window_t> windows = clientWindows();
        // Walks from the end, as clientWindows() puts the top window last. With owners 7, 9, 7
        // from the bottom, process 7 gets the third window, or the first if the third is, say, a
        // dock.
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            if (processOf(*window) == pid && isApplicationWindow(*window)) {
                return *window;
            }
        }
        return std::nullopt;
    }

    // _root and _atoms belong to this connection and may be used only after connect() has returned
    // true.
    XcbConnection _connection;
    xcb_window_t _root = XCB_NONE;
    std::array<xcb_atom_t, kAtomCount> _atoms{};
};

}  // namespace

std::unique_ptr<PKWProcessList> PKWMakeX11ProcessList()
{
    // Nothing is opened yet, so a list is returned even without a display; that shows later as no
    // processes, or false from bringToFront().
    return std::make_unique<X11ProcessList>();
}
