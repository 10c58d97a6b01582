// SPDX-License-Identifier: MIT
// The preview's placement: which screen, and where on it.
#include "preview/Placement.h"

#include <gtest/gtest.h>

namespace {

// Two screens side by side, the right one smaller and lower, a third above the first.
const QList<QRect> kScreens = {QRect(0, 0, 1920, 1080), QRect(1920, 200, 1280, 800),
                               QRect(0, -1080, 1920, 1080)};

TEST(Placement, TheScreenHoldingMostOfTheWindowIsChosen)
{
    struct Case {
        QRect area;
        int screen;
    };
    const Case cases[] = {
        {QRect(100, 100, 800, 600), 0},   {QRect(2000, 300, 800, 600), 1},
        {QRect(1800, 300, 800, 600), 1},   // straddling: most of it on the right screen
        {QRect(1500, 300, 800, 600), 0},   // straddling: most of it on the left screen
        {QRect(100, -500, 800, 600), 2},   // mostly on the screen above
        {QRect(2500, 500, 1, 1), 1},       // the pointer
        {QRect(1919, 1079, 1, 1), 0},      // the pointer on the last pixel of the first screen
        {QRect(2500, 100, 1, 1), 1},       // off every screen (above the right one): nearest
        {QRect(5000, 5000, 300, 300), 1},  // far off every screen: nearest
        {QRect(-900, 400, 300, 300), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWScreenIndexHolding(kScreens, c.area), c.screen)
            << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height();
    }
    EXPECT_EQ(PKWScreenIndexHolding({}, QRect(0, 0, 10, 10)), -1);
}

TEST(Placement, TheFrameIsCentredAndNeverLeavesTheAvailableArea)
{
    struct Case {
        QRect available;
        QSize frame;
        QRect placed;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(800, 600), QRect(560, 220, 800, 600)},
        // A second screen's area, a panel at its top.
        {QRect(1920, 232, 1280, 768), QSize(401, 301), QRect(2359, 465, 401, 301)},
        // Larger than the screen: cut down to it, corner on the area's corner.
        {QRect(1920, 200, 1280, 800), QSize(3000, 2000), QRect(1920, 200, 1280, 800)},
        {QRect(1920, 200, 1280, 800), QSize(3000, 400), QRect(1920, 400, 1280, 400)},
        {QRect(0, -1080, 1920, 1080), QSize(1920, 1080), QRect(0, -1080, 1920, 1080)},
    };
    for (const Case &c : cases) {
        const QRect placed = PKWCenteredFrame(c.available, c.frame);
        EXPECT_EQ(placed, c.placed)
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        EXPECT_TRUE(c.available.contains(placed));
        // The whole frame on one screen only.
        int holding = 0;
        for (const QRect &screen : kScreens) {
            holding += screen.intersects(placed) ? 1 : 0;
        }
        EXPECT_EQ(holding, 1);
    }
}

TEST(Placement, WindowSystemPixelsMapToTheLogicalPixelsOfTheScreenHoldingThem)
{
    // A 2560 x 1440 screen at twice the scale, and a 1920 x 1080 one at 1.5 to its right: each
    // keeps its corner where the window system has it.
    const QList<PKWScreenScale> scaled = {{QRect(0, 0, 1280, 720), 2},
                                          {QRect(2560, 0, 1280, 720), 1.5}};
    struct Case {
        QList<PKWScreenScale> screens;
        QRect device;
        QRect logical;
    };
    const Case cases[] = {
        {scaled, QRect(200, 100, 800, 600), QRect(100, 50, 400, 300)},
        // On the right screen, whose logical width ends at 3840 like its device one does not.
        {scaled, QRect(3000, 150, 900, 600), QRect(2853, 100, 600, 400)},
        // Mostly on the left screen: past its logical width, still mapped by its own scale.
        {scaled, QRect(1500, 300, 800, 400), QRect(750, 150, 400, 200)},
        // Straddling, mostly on the right one.
        {scaled, QRect(2400, 0, 1000, 500), QRect(2453, 0, 667, 333)},
        // Unscaled: as it is.
        {{{QRect(0, 0, 1280, 800), 1}, {QRect(1280, 0, 1920, 1080), 1}},
         QRect(1500, 100, 800, 600),
         QRect(1500, 100, 800, 600)},
        {{}, QRect(10, 20, 30, 40), QRect(10, 20, 30, 40)},
    };
    for (const Case &c : cases) {
        const QRect logical = PKWLogicalFromDevice(c.screens, c.device);
        EXPECT_EQ(logical, c.logical) << logical.x() << "," << logical.y() << " " << logical.width()
                                      << "x" << logical.height();
    }
    // The point mapped lands on the screen that held it, so the preview goes there.
    QList<QRect> logicalScreens;
    for (const PKWScreenScale &screen : scaled) {
        logicalScreens.append(screen.logical);
    }
    EXPECT_EQ(PKWScreenIndexHolding(logicalScreens,
                                    PKWLogicalFromDevice(scaled, QRect(1500, 300, 800, 400))),
              0);
    EXPECT_EQ(PKWScreenIndexHolding(logicalScreens,
                                    PKWLogicalFromDevice(scaled, QRect(2600, 900, 300, 200))),
              1);
}

}  // namespace
