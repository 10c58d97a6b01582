// SPDX-License-Identifier: MIT
// What the agent's tests and benchmarks do on the private desktop: type on its keyboard
// (XTEST), see which windows each process has and which one is active, bring a window to the
// front through the window manager, record the key events a window receives, and run the
// agent and the stand-in Finder in it.
#pragma once

#include "tests/session/PrivateSession.h"

#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr std::uint32_t kDeskKeysymSpace = 0x0020;
inline constexpr std::uint32_t kDeskKeysymA = 0x0061;
inline constexpr std::uint32_t kDeskKeysymReturn = 0xff0d;
inline constexpr std::uint32_t kDeskKeysymEscape = 0xff1b;
inline constexpr std::uint32_t kDeskKeysymLeft = 0xff51;
inline constexpr std::uint32_t kDeskKeysymRight = 0xff53;
inline constexpr std::uint32_t kDeskKeysymShiftL = 0xffe1;
inline constexpr std::uint32_t kDeskKeysymControlL = 0xffe3;
inline constexpr std::uint32_t kDeskKeysymAltL = 0xffe9;
inline constexpr std::uint32_t kDeskKeysymSuperL = 0xffeb;
inline constexpr std::uint32_t kDeskKeysymCapsLock = 0xffe5;

struct PKWDeskWindow {
    xcb_window_t window = XCB_NONE;
    QString title;
};

// One connection to the session's display.
class PKWDesk {
public:
    PKWDesk();
    ~PKWDesk();
    PKWDesk(const PKWDesk &) = delete;
    PKWDesk &operator=(const PKWDesk &) = delete;
    bool valid() const { return _connection != nullptr; }

    xcb_keycode_t keycodeOf(std::uint32_t keysym) const;
    void press(std::uint32_t keysym) const;
    void release(std::uint32_t keysym) const;
    void tap(std::uint32_t keysym) const;
    // modifier held around a tap of key.
    void chord(std::uint32_t modifier, std::uint32_t key) const;
    // Waits until the server has handled everything sent so far.
    void sync() const;

    // The managed (mapped) windows of a process, from the window manager's client list.
    std::vector<PKWDeskWindow> windowsOf(qint64 pid) const;
    std::optional<xcb_window_t> activeWindow() const;
    bool windowExists(xcb_window_t window) const;
    // Asks the window manager to activate window, as a pager would.
    void activate(xcb_window_t window) const;
    // True while another client holds the passive grab of plain Space (the agent's tap is on).
    bool spaceIsGrabbed() const;
    // The root window's list of supported hints, replaced (as a window manager would).
    void setSupportedHints(const std::vector<xcb_atom_t> &atoms) const;
    void deleteRootProperty(const char *name) const;
    xcb_atom_t atom(const char *name) const;
    // A 32-bit list property of the root window (CARDINAL, WINDOW or ATOM).
    std::vector<std::uint32_t> rootProperty(const char *name) const;
    // The same of any window.
    std::vector<std::uint32_t> windowProperty(xcb_window_t window, const char *name) const;

private:
    xcb_connection_t *_connection = nullptr;
    xcb_window_t _root = XCB_NONE;
};

// Records the key events that reach a window of another client (any number of clients may
// listen to a window's key events; the owner still gets them).
class PKWKeyRecorder {
public:
    struct Key {
        bool press;
        xcb_keycode_t keycode;
        std::uint16_t state;
    };
    explicit PKWKeyRecorder(xcb_window_t window);
    ~PKWKeyRecorder();
    PKWKeyRecorder(const PKWKeyRecorder &) = delete;
    PKWKeyRecorder &operator=(const PKWKeyRecorder &) = delete;
    // Reads what has arrived so far.
    void collect();
    // Presses of keycode (0: of any key) whose state has all the bits of stateBits.
    int presses(xcb_keycode_t keycode, std::uint16_t stateBits = 0);
    void clear()
    {
        collect();
        keys.clear();
    }
    std::vector<Key> keys;

private:
    xcb_connection_t *_connection = nullptr;
};

// The agent, started in the session with its log lines going to a file of its own.
class PKWAgentProcess {
public:
    PKWAgentProcess(PKWPrivateSession &session, const QString &logPath,
                    const QStringList &extraEnvironment = {}, const QString &program = QString());
    ~PKWAgentProcess();
    PKWAgentProcess(const PKWAgentProcess &) = delete;
    PKWAgentProcess &operator=(const PKWAgentProcess &) = delete;
    qint64 pid() const { return _pid; }
    bool running() const;
    QString log() const;
    bool waitForLogLine(const QString &line, int timeoutMilliseconds) const;
    // Ends it with signalNumber and waits until it is gone.
    bool kill(int signalNumber);
    // Resident memory from /proc, in KiB; 0 when gone.
    long residentKiB() const;

private:
    PKWPrivateSession &_session;
    QString _logPath;
    qint64 _pid = 0;
};

// The stand-in Finder (tests/tools/finder-standin) showing folder, and its control interface.
class PKWStandInFinder {
public:
    PKWStandInFinder(PKWPrivateSession &session, const QString &program, const QString &folder);
    ~PKWStandInFinder();
    PKWStandInFinder(const PKWStandInFinder &) = delete;
    PKWStandInFinder &operator=(const PKWStandInFinder &) = delete;
    // Its window once the window manager has it, or XCB_NONE when it did not come up.
    xcb_window_t window() const { return _window; }
    qint64 pid() const { return _pid; }
    bool select(const QStringList &names) const;

private:
    PKWPrivateSession &_session;
    qint64 _pid = 0;
    xcb_window_t _window = XCB_NONE;
};

// Turns the accessibility bus's IsEnabled on or off; true when the bus took it.
bool PKWSetAccessibilityEnabled(bool enabled);

// Writes a window manager configuration without key bindings into the session's configuration
// folder and has openbox read it, so that Alt+Space and the like reach the applications.
bool PKWOpenboxWithoutKeyBindings(PKWPrivateSession &session);

// Waits, turning the event loop, until the condition holds; the time it took, or nothing.
std::optional<std::chrono::microseconds> PKWTimeUntil(const std::function<bool()> &condition,
                                                      std::chrono::milliseconds timeout);
