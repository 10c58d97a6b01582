// SPDX-License-Identifier: MIT
// The Space-key watch's entry points that the platform calls: the keyboard tap's callback and
// the front-application-switched handler. Both run on the main thread; userInfo and userData
// are the agent.
#pragma once

#include "platform/FrontSwitch.h"
#include "platform/KeyboardTap.h"

// Takes a plain, first Space key-down when the agent says so, and queues the toggle;
// passes every other event on untouched. A disabled-tap notice turns the tap back on.
PKWKeyEvent *PKWTapCallback(PKWCGEventTapProxy proxy, PKWCGEventType type, PKWKeyEvent *event,
                            void *userInfo);

// Polls the front application at once; always answers eventNotHandledErr, so the switch goes
// on to the other handlers.
PKWOSStatus PKWFrontSwitchHandler(PKWEventHandlerCallRef nextHandler, PKWEventRef event,
                                  void *userData);

// Any of these modifiers keeps Space from being taken: Shift, Control, Alt and Super.
inline constexpr PKWCGEventFlags kPKWSpaceBlockingModifiers = 0x1E0000;
