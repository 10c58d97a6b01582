// SPDX-License-Identifier: MIT
// The front-application-switched notice: a handler called on the main thread each time
// another application (another window) comes to the front.
#pragma once

#include <cstdint>
#include <memory>

// A status code, as the process manager's: 0 is success.
using PKWOSStatus = std::int32_t;
// A handler's answer that lets the event go on to the other handlers.
inline constexpr PKWOSStatus eventNotHandledErr = -9874;
// The notice cannot be had: no display, or a window manager that does not say which window
// is active.
inline constexpr PKWOSStatus eventInternalErr = -9868;
inline constexpr PKWOSStatus eventKindIncorrectErr = -9875;

// One event type: a class ('appl' for applications) and a kind within it.
struct PKWEventTypeSpec {
    std::uint32_t eventClass;
    std::uint32_t eventKind;
};
inline constexpr std::uint32_t kEventClassApplication = 0x6170706C;  // 'appl'
inline constexpr std::uint32_t kEventAppFrontSwitched = 7;

// Opaque references handed to a handler; nothing is read from them here.
using PKWEventHandlerCallRef = void *;
using PKWEventRef = void *;
using PKWEventHandlerProcPtr = PKWOSStatus (*)(PKWEventHandlerCallRef nextHandler,
                                               PKWEventRef event, void *userData);

// An installed handler. Releasing it removes it.
class PKWEventHandler {
public:
    virtual ~PKWEventHandler() = default;
};

class PKWFrontSwitchPort {
public:
    virtual ~PKWFrontSwitchPort() = default;
    // Installs handler for the one event type; on success (0) outRef holds the installed
    // handler, otherwise it is left empty and the status says why.
    virtual PKWOSStatus InstallEventHandler(PKWEventHandlerProcPtr handler,
                                            const PKWEventTypeSpec &eventType, void *userData,
                                            std::unique_ptr<PKWEventHandler> &outRef) = 0;
    // Removes an installed handler; it is not called any more.
    virtual void RemoveEventHandler(std::unique_ptr<PKWEventHandler> handler) = 0;
};

// The real notice: the window manager's _NET_ACTIVE_WINDOW on the X display's root window.
PKWFrontSwitchPort &PKWSystemFrontSwitch();
