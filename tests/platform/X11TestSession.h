// SPDX-License-Identifier: MIT
// A private X session for tests: an Xvfb of its own (display number chosen by the server), an
// optional window manager, a window that takes the keyboard focus, and XTEST typing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// A child process in a process group of its own; the group is ended with the object.
class PKWTestChild {
public:
    // Starts program with arguments; extraEnvironment holds NAME=value items added to ours.
    // keepFd, when not -1, is left open in the child.
    static std::optional<PKWTestChild> start(const QString &program, const QStringList &arguments,
                                             const QStringList &extraEnvironment = {},
                                             int keepFd = -1);
    PKWTestChild(PKWTestChild &&other) noexcept : _pid(other._pid) { other._pid = -1; }
    PKWTestChild &operator=(PKWTestChild &&other) noexcept;
    ~PKWTestChild() { stop(); }
    pid_t pid() const { return _pid; }
    // Ends the group (SIGTERM, then SIGKILL after a second) and reaps the child.
    void stop();
    // Sends signal to the child alone.
    void signal(int signalNumber) const;
    // Waits up to timeout for the child to exit; its exit status, or nothing.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    explicit PKWTestChild(pid_t pid) : _pid(pid) {}
    pid_t _pid = -1;
};

// A window on its own connection that holds the keyboard focus and records the key events it
// receives, as an application would.
class PKWFocusWindow {
public:
    struct KeyRecord {
        bool press;
        xcb_keycode_t keycode;
        std::uint16_t state;
    };
    // title names the window (WM_NAME and WM_CLASS "name", "class").
    PKWFocusWindow(const QByteArray &wmClassName, const QByteArray &title);
    ~PKWFocusWindow();
    bool valid() const { return _connection != nullptr; }
    xcb_window_t window() const { return _window; }
    // Gives this window the keyboard focus directly (no window manager needed).
    void takeFocus();
    // Reads every event that has arrived within wait, keeping the key events.
    void collect(std::chrono::milliseconds wait);
    std::vector<KeyRecord> keys;

private:
    xcb_connection_t *_connection = nullptr;
    xcb_window_t _window = XCB_NONE;
};

class PKWX11TestSession {
public:
    // Starts Xvfb (and openbox when withWindowManager) and points DISPLAY at it for this
    // process. valid() is false when the server could not be started.
    explicit PKWX11TestSession(bool withWindowManager = false);
    ~PKWX11TestSession();
    bool valid() const { return _valid; }
    const QString &display() const { return _display; }

    // XTEST typing on the session's keyboard.
    xcb_keycode_t keycodeOf(std::uint32_t keysym) const;
    void press(xcb_keycode_t keycode) const;
    void release(xcb_keycode_t keycode) const;
    void tap(xcb_keycode_t keycode) const
    {
        press(keycode);
        release(keycode);
    }
    // Waits until the server has handled everything sent so far.
    void sync() const;
    xcb_connection_t *connection() const { return _connection; }
    xcb_window_t root() const { return _root; }

private:
    bool waitForWindowManager();
    std::optional<PKWTestChild> _server;
    std::optional<PKWTestChild> _windowManager;
    QByteArray _previousDisplay;
    bool _hadDisplay = false;
    QString _display;
    xcb_connection_t *_connection = nullptr;
    xcb_window_t _root = XCB_NONE;
    bool _valid = false;
};

// Keysyms used by the tests.
inline constexpr std::uint32_t kTestKeysymSpace = 0x0020;
inline constexpr std::uint32_t kTestKeysymA = 0x0061;
inline constexpr std::uint32_t kTestKeysymShiftL = 0xffe1;
inline constexpr std::uint32_t kTestKeysymControlL = 0xffe3;
inline constexpr std::uint32_t kTestKeysymAltL = 0xffe9;
inline constexpr std::uint32_t kTestKeysymSuperL = 0xffeb;
inline constexpr std::uint32_t kTestKeysymCapsLock = 0xffe5;
inline constexpr std::uint32_t kTestKeysymNumLock = 0xff7f;
