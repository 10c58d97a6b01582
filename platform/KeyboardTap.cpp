// SPDX-License-Identifier: MIT
#include "platform/KeyboardTap.h"

std::int64_t CGEventGetIntegerValueField(const PKWKeyEvent *event, PKWCGEventField field)
{
    // A null event reads as 0 for either field, so its key code never equals kPKWKeyCodeSpace
    // (49).
    if (!event) {
        return 0;
    }
    switch (field) {
        case kCGKeyboardEventKeycode: return event->keycode;
        case kCGKeyboardEventAutorepeat: return event->autorepeat;
        default: return 0;
    }
}

PKWCGEventFlags CGEventGetFlags(const PKWKeyEvent *event)
{
    // Without an event, no modifier bit is set.
    return event ? event->flags : 0;
}
