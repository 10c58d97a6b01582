// SPDX-License-Identifier: MIT
#include "graphics/FittedSize.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Tables of image sizes go through PKWFittedSizeForImageSize and both resulting sides are
// compared. The first table leaves the bound out, the second passes a longest side, and the first
// is then replayed with 760 to tie the two calls together. The expected values shrink an image to
// fit, never enlarge it, then raise short sides to 200 x 150; an unusable side yields the whole
// box.
struct FittedCase {
    float width, height;
    float expectedWidth, expectedHeight;
    const char *why;
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// NaN compares false with everything, so a plain "side <= 0" test would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The minimums apply after scaling and can break the aspect ratio: 3000 x 100 scales by 760/3000
// to 760 x 25.3, then only the height is raised.
const FittedCase kFittedCases[] = {
    {0, 100, 760, 600, "a side of zero"},
    {-5, 100, 760, 600, "a negative side"},
    {100, 0, 760, 600, "a height of zero"},
    {100, 100, 200, 150, "scale 1, both minimums apply"},
    {500, 400, 500, 400, "fits at scale 1"},
    {760, 600, 760, 600, "exactly the bound"},
    {1520, 1200, 760, 600, "scale 0.5"},
    {600, 760, 600.0f * (600.0f / 760.0f), 600, "scale 600/760"},
    {3000, 100, 760, 150, "height of about 25.3 raised to 150"},
    {612, 792, 612.0f * (600.0f / 792.0f), 600, "US Letter"},
    {16, 16, 200, 150, "a tiny picture gets the smallest window"},
    // A PDF box can claim an infinite side; the window must still get a real size.
    {kInfinity, 792, 760, 600, "an infinite width"},
    {612, kNaN, 760, 600, "a height that is not a number"},
};

TEST(FittedSizeTest, FollowsTheTable)
{
    for (const FittedCase &c : kFittedCases) {
        const PKWSize fitted = PKWFittedSizeForImageSize({c.width, c.height});
        // Tolerates a few units of float rounding, which quotients such as 600/760 need.
        EXPECT_FLOAT_EQ(fitted.width, c.expectedWidth)
            << c.why << ": " << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ(fitted.height, c.expectedHeight)
            << c.why << ": " << c.width << " x " << c.height;
    }
}

// At a longestSide of 200 the box is 200 x 158, so 1000 x 1000 shrinks to 158 x 158 and its width
// is then raised to 200.
struct BoundCase {
    int longestSide;
    float width, height;
    float expectedWidth, expectedHeight;
    const char *why;
};

// The box is longestSide by 600/760 of it, rounded: 1520 x 1200, 1000 x 789, 400 x 316.
const BoundCase kBoundCases[] = {
    {760, 1520, 1200, 760, 600, "the default bound"},
    {1520, 3040, 2400, 1520, 1200, "twice the default"},
    {1520, 760, 600, 760, 600, "never enlarged"},
    {1000, 2000, 2000, 789, 789, "a square, height-bound"},
    {1000, 0, 100, 1000, 789, "no usable size: the whole box"},
    {400, 4000, 1000, 400, 150, "a narrow box: the minimum height still applies"},
    {200, 1000, 1000, 200, 158, "the smallest bound"},
};

TEST(FittedSizeTest, ALongestSideScalesTheBox)
{
    for (const BoundCase &c : kBoundCases) {
        const PKWSize fitted = PKWFittedSizeForImageSize({c.width, c.height}, c.longestSide);
        EXPECT_FLOAT_EQ(fitted.width, c.expectedWidth) << c.why;
        EXPECT_FLOAT_EQ(fitted.height, c.expectedHeight) << c.why;
    }
    // The bound the fixed signature keeps is the default's.
    for (const FittedCase &c : kFittedCases) {
        // Covers the zero, infinite and NaN rows too, so both calls must agree on unusable sizes.
        const PKWSize fitted = PKWFittedSizeForImageSize({c.width, c.height}, 760);
        const PKWSize fixed = PKWFittedSizeForImageSize({c.width, c.height});
        EXPECT_FLOAT_EQ(fitted.width, fixed.width) << c.why;
        EXPECT_FLOAT_EQ(fitted.height, fixed.height) << c.why;
    }
}

}  // namespace
