// SPDX-License-Identifier: MIT
#include "platform/linux/X11Windows.h"

#include <QByteArray>
#include <QStringList>

// The other public methods call this first and go on only when it returns true, so past that call
// _display holds a value and the atoms belong to its server.
bool PKWX11Windows::connect()
{
    // An xcb connection that has met an error stays in error for good, so it is replaced rather
    // than used again.
    if (_display && !xcb_connection_has_error(_display->connection.get())) {
        return true;
    }
    _display = PKWXcbConnectToDisplay();
    if (!_display) {
        return false;
    }
    xcb_connection_t *connection = _display->connection.get();
    // Atom numbers are given out by the X server, so they are looked up again with every new
    // connection. A failed look-up leaves XCB_NONE and does not make connect fail.
    _activeWindow = PKWXcbInternAtom(connection, "_NET_ACTIVE_WINDOW");
    _clientList = PKWXcbInternAtom(connection, "_NET_CLIENT_LIST");
    _clientListStacking = PKWXcbInternAtom(connection, "_NET_CLIENT_LIST_STACKING");
    _wmPid = PKWXcbInternAtom(connection, "_NET_WM_PID");
    _wmName = PKWXcbInternAtom(connection, "_NET_WM_NAME");
    _utf8String = PKWXcbInternAtom(connection, "UTF8_STRING");
    return true;
}

std::optional<xcb_window_t> PKWX11Windows::activeWindow()
{
    if (!connect()) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> active =
        PKWXcbCardinalProperty(_display->connection.get(), _display->root, _activeWindow);
    // The property can be there and still name no window: a first item of XCB_NONE counts as no
    // active window, as a missing property does.
    if (active.empty() || active.front() == XCB_NONE) {
        return std::nullopt;
    }
    return active.front();
}

PKWX11Windows::ActiveWindowAndPid PKWX11Windows::activeWindowAndPidOf(xcb_window_t window)
{
    if (!connect()) {
        return {};
    }
    xcb_connection_t *connection = _display->connection.get();
    // Both asked before either answer is read: one round trip.
    const xcb_get_property_cookie_t activeCookie = xcb_get_property(
        connection, /*_delete=*/0, _display->root, _activeWindow, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    const xcb_get_property_cookie_t pidCookie = xcb_get_property(
        connection, /*_delete=*/0, window, _wmPid, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    // Turns a missing property, a failed request or a value of another format into 0. The length
    // is in bytes, so 4 is one 32-bit item. It must run once for each cookie, since that is what
    // takes the reply off the connection.
    const auto firstItem = [connection](xcb_get_property_cookie_t cookie) -> std::uint32_t {
        const PKWXcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
            return 0;
        }
        return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    };
    ActiveWindowAndPid answer;
    if (const std::uint32_t active = firstItem(activeCookie); active != XCB_NONE) {
        answer.active = active;
    }
    // This is the process of the window passed in, which need not be the active one in the same
    // answer.
    answer.pid = firstItem(pidCookie);
    return answer;
}

std::vector<xcb_window_t> PKWX11Windows::stackingTopDown()
{
    if (!connect()) {
        return {};
    }
    xcb_connection_t *connection = _display->connection.get();
    std::vector<xcb_window_t> windows =
        PKWXcbCardinalProperty(connection, _display->root, _clientListStacking);
    // An absent stacking list and an empty one look the same here; both lead to the plain client
    // list.
    if (windows.empty()) {
        windows = PKWXcbCardinalProperty(connection, _display->root, _clientList);
    }
    // Both lists run bottom to top.
    return std::vector<xcb_window_t>(windows.rbegin(), windows.rend());
}

// Does not connect by itself: the caller must have had connect return true, as info does.
QString PKWX11Windows::textProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_connection_t *connection = _display->connection.get();
    // The 4096 counts 4-byte units, so at most 16384 bytes are read and a longer text is cut. A
    // property of another type than asked for comes back without a value, which gives an empty
    // string.
    const PKWXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    // The value need not end in NUL, so its length is passed along; that also keeps the NULs
    // inside WM_CLASS. The bytes are copied before the reply is freed.
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    // WM_NAME is Latin-1 by definition; the others are UTF-8.
    return type == XCB_ATOM_STRING && property == XCB_ATOM_WM_NAME ? QString::fromLatin1(bytes)
                                                                   : QString::fromUtf8(bytes);
}

PKWX11WindowInfo PKWX11Windows::info(xcb_window_t window)
{
    PKWX11WindowInfo info;
    info.window = window;
    if (!connect()) {
        return info;
    }
    const std::vector<std::uint32_t> pid =
        PKWXcbCardinalProperty(_display->connection.get(), window, _wmPid);
    info.pid = pid.empty() ? 0 : pid.front();
    info.title = textProperty(window, _wmName, _utf8String);
    if (info.title.isEmpty()) {
        info.title = textProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    }
    // WM_CLASS: two NUL-terminated strings, instance then class.
    const QString wmClass = textProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // For example "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty last part. With fewer
    // parts, value() gives an empty string instead of reading past the end.
    const QStringList parts = wmClass.split(QChar(u'\0'));
    info.instanceName = parts.value(0);
    info.className = parts.value(1);
    return info;
}

std::optional<QRect> PKWX11Windows::geometry(xcb_window_t window)
{
    if (!connect()) {
        return std::nullopt;
    }
    return PKWXcbWindowGeometry(*_display, window);
}
