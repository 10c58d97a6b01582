// SPDX-License-Identifier: MIT
// How the key grab helper reads a press's modifiers (platform/linux/X11KeyWatch.h). Plain C++,
// built into the helper and the program alike.
#include "platform/linux/X11KeyWatch.h"

#include <xcb/xproto.h>

PKWKeyPress PKWKeyPressFromX11State(bool isSpace, std::uint16_t state, std::uint16_t numLockMask,
                                    bool autoRepeat)
{
    PKWKeyPress press;
    press.isSpace = isSpace;
    press.autoRepeat = autoRepeat;
    press.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
    press.control = (state & XCB_MOD_MASK_CONTROL) != 0;
    // Mod1 is Alt and Mod5 AltGr; Mod2 to Mod4 (other than Num Lock) hold Super and Hyper. Caps
    // Lock (Lock) and Num Lock are no modifiers of a press.
    const std::uint16_t others = state & ~numLockMask;
    press.alt = (others & (XCB_MOD_MASK_1 | XCB_MOD_MASK_5)) != 0;
    press.super = (others & (XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4)) != 0;
    return press;
}
