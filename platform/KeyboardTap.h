// SPDX-License-Identifier: MIT
// The keyboard watch: a session-wide tap that sees key-down events before any application does
// and passes each one on or drops it. A tap is made disabled or enabled; its events reach the
// callback through a source added to a thread's event loop, on that thread.
#pragma once

#include <cstdint>
#include <memory>

// The event types the callback receives: key-downs, and the notices that the tap was disabled.
using PKWCGEventType = std::uint32_t;
inline constexpr PKWCGEventType kCGEventKeyDown = 10;
inline constexpr PKWCGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr PKWCGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFF;

// A set of event types, one bit per type.
using PKWCGEventMask = std::uint64_t;
inline constexpr PKWCGEventMask PKWCGEventMaskBit(PKWCGEventType type)
{
    return PKWCGEventMask{1} << type;
}

// Where the tap sits, where it is inserted, and whether it may drop events.
using PKWCGEventTapLocation = std::uint32_t;
inline constexpr PKWCGEventTapLocation kCGSessionEventTap = 1;
using PKWCGEventTapPlacement = std::uint32_t;
inline constexpr PKWCGEventTapPlacement kCGHeadInsertEventTap = 0;
using PKWCGEventTapOptions = std::uint32_t;
inline constexpr PKWCGEventTapOptions kCGEventTapOptionDefault = 0;

// The integer fields of a key event.
using PKWCGEventField = std::uint32_t;
inline constexpr PKWCGEventField kCGKeyboardEventAutorepeat = 8;
inline constexpr PKWCGEventField kCGKeyboardEventKeycode = 9;

// The modifier flags of a key event.
using PKWCGEventFlags = std::uint64_t;
inline constexpr PKWCGEventFlags kCGEventFlagMaskAlphaShift = 0x10000;  // Caps Lock
inline constexpr PKWCGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr PKWCGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr PKWCGEventFlags kCGEventFlagMaskAlternate = 0x80000;    // Alt, AltGr
inline constexpr PKWCGEventFlags kCGEventFlagMaskCommand = 0x100000;     // Super
inline constexpr PKWCGEventFlags kCGEventFlagMaskNumericPad = 0x200000;  // Num Lock on

// Key codes as the tap reports them: Space is 49; a key the program has no code for is
// reported as kPKWKeyCodeOther.
inline constexpr std::int64_t kPKWKeyCodeSpace = 49;
inline constexpr std::int64_t kPKWKeyCodeOther = 0xFFFF;

// One event as the tap hands it to the callback.
struct PKWKeyEvent {
    std::int64_t keycode = 0;
    PKWCGEventFlags flags = 0;
    // Non-zero for a key-down the keyboard's auto-repeat made.
    std::int64_t autorepeat = 0;
};

// Reads an integer field of event (the key code or the auto-repeat mark); 0 for any other field.
std::int64_t CGEventGetIntegerValueField(const PKWKeyEvent *event, PKWCGEventField field);
PKWCGEventFlags CGEventGetFlags(const PKWKeyEvent *event);

// The callback answers the event to pass it on, or nullptr to drop it. The proxy is opaque.
using PKWCGEventTapProxy = void *;
using PKWCGEventTapCallBack = PKWKeyEvent *(*)(PKWCGEventTapProxy proxy, PKWCGEventType type,
                                               PKWKeyEvent *event, void *userInfo);

// A tap. Releasing the object ends the watch; the keyboard is then left alone.
class PKWEventTap {
public:
    virtual ~PKWEventTap() = default;
};

// The tap's source of events on an event loop. Releasing it invalidates it first.
class PKWRunLoopSource {
public:
    virtual ~PKWRunLoopSource() = default;
};

class PKWKeyboardTapPort {
public:
    virtual ~PKWKeyboardTapPort() = default;
    // A new tap, disabled until enabled; nullptr when no tap can be made. The callback gets
    // userInfo with every event.
    virtual std::unique_ptr<PKWEventTap> CGEventTapCreate(
        PKWCGEventTapLocation tap, PKWCGEventTapPlacement place, PKWCGEventTapOptions options,
        PKWCGEventMask eventsOfInterest, PKWCGEventTapCallBack callback, void *userInfo) = 0;
    // The source through which the tap's events reach the callback; nothing is delivered until
    // it is added to an event loop.
    virtual std::unique_ptr<PKWRunLoopSource> CFMachPortCreateRunLoopSource(PKWEventTap &tap) = 0;
    // From now on the tap's events reach the callback on the calling thread, from its event
    // loop and from every loop nested in it.
    virtual void CFRunLoopAddSource(PKWRunLoopSource &source) = 0;
    // No event reaches the callback through source any more.
    virtual void CFRunLoopSourceInvalidate(PKWRunLoopSource &source) = 0;
    virtual void CGEventTapEnable(PKWEventTap &tap, bool enable) = 0;
    virtual bool CGEventTapIsEnabled(const PKWEventTap &tap) = 0;
};

// The real tap: a passive grab of plain Space on the X display (platform/linux/X11KeyboardTap.cpp).
PKWKeyboardTapPort &PKWSystemKeyboardTap();
