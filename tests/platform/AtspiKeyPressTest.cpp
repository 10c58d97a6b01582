// SPDX-License-Identifier: MIT
// The Wayland key watch's reading of a press's modifiers, from the X11-style mask the
// accessibility registry reports: the lock keys are no modifiers, AltGr is Alt, Hyper Super.
#include "platform/linux/AtspiKeyWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AtspiKeyPress, ModifiersFromTheRegistrysMask)
{
    struct Case {
        const char *name;
        std::uint32_t modifiers;
        bool shift, control, alt, super;
    };
    const Case cases[] = {
        {"none", 0, false, false, false, false},
        {"Caps Lock", 1u << 1, false, false, false, false},
        {"Num Lock (Mod2)", 1u << 4, false, false, false, false},
        {"both locks", (1u << 1) | (1u << 4), false, false, false, false},
        {"Shift", 1u << 0, true, false, false, false},
        {"Control", 1u << 2, false, true, false, false},
        {"Alt (Mod1)", 1u << 3, false, false, true, false},
        {"AltGr (Mod5)", 1u << 7, false, false, true, false},
        {"Hyper (Mod3)", 1u << 5, false, false, false, true},
        {"Super (Mod4)", 1u << 6, false, false, false, true},
        {"Control and Shift with Num Lock", (1u << 0) | (1u << 2) | (1u << 4), true, true, false,
         false},
        // Bits above the eight modifiers (mouse buttons in X11's state) are none of them.
        {"Button1", 1u << 8, false, false, false, false},
    };
    for (const Case &c : cases) {
        for (const bool repeat : {false, true}) {
            const PKWKeyPress press =
                PKWKeyPressFromAtspiModifiers(/*isSpace=*/true, c.modifiers, repeat);
            EXPECT_TRUE(press.isSpace) << c.name;
            EXPECT_EQ(press.autoRepeat, repeat) << c.name;
            EXPECT_EQ(press.shift, c.shift) << c.name;
            EXPECT_EQ(press.control, c.control) << c.name;
            EXPECT_EQ(press.alt, c.alt) << c.name;
            EXPECT_EQ(press.super, c.super) << c.name;
        }
    }
    EXPECT_FALSE(PKWKeyPressFromAtspiModifiers(/*isSpace=*/false, 0, false).isSpace);
}

// Each step is a press (or a release) at a time in milliseconds; a press says whether it is
// taken for the keyboard's auto-repeat.
TEST(AtspiSpaceHold, RepeatsAreTheHeldKeysAndALostReleaseEndsTheHoldInTime)
{
    struct Step {
        int atMilliseconds;
        bool release;
        bool repeat;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"tap, tap", {{0, false, false}, {90, true, false}, {400, false, false}}},
        {"held: the first repeat after the delay, then fast ones",
         {{0, false, false},
          {600, false, true},
          {633, false, true},
          {666, false, true},
          {700, true, false},
          {900, false, false}}},
        {"a release lost: a press after the bound is new",
         {{0, false, false}, {1500, false, false}, {1540, false, true}}},
        {"a release lost: a press within the bound is still a repeat",
         {{0, false, false}, {700, false, true}}},
        {"a hold of fast repeats ends only with the last one's gap",
         {{0, false, false}, {600, false, true}, {1300, false, true}, {2200, false, false}}},
    };
    const PKWAtspiSpaceHold::Clock::time_point start{};
    for (const Case &c : cases) {
        PKWAtspiSpaceHold hold;
        for (const Step &step : c.steps) {
            if (step.release) {
                hold.release();
                continue;
            }
            EXPECT_EQ(hold.pressIsRepeat(start + std::chrono::milliseconds(step.atMilliseconds)),
                      step.repeat)
                << c.name << ", the press at " << step.atMilliseconds << " ms";
        }
    }
}

}  // namespace
