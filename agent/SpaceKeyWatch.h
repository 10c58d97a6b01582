// SPDX-License-Identifier: MIT
// Which presses the Space-key watch looks at: a plain, first Space only.
#pragma once

#include "platform/KeyWatch.h"

// Space with none of Shift, Control, Alt and Super held, and not an auto-repeat (a held Space
// previews once). The lock keys do not matter.
constexpr bool PKWIsPlainFirstSpace(const PKWKeyPress &press)
{
    return press.isSpace && !press.shift && !press.control && !press.alt && !press.super &&
           !press.autoRepeat;
}
