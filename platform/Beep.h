// SPDX-License-Identifier: MIT
// The system beep.
#pragma once

class PKWBeepPort {
public:
    virtual ~PKWBeepPort() = default;
    virtual void beep() = 0;
};

// The real beep: the display's bell.
PKWBeepPort &PKWSystemBeep();
