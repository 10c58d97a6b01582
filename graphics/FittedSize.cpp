// SPDX-License-Identifier: MIT
#include "graphics/FittedSize.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDefaultLongestSide = 760;
// The box's height to its width: 760 x 600.
constexpr float kMaxContentHeightPerWidth = 600.0F / 760.0F;
constexpr float kMinContentWidth = 200;
constexpr float kMinContentHeight = 150;
constexpr float kMaxScale = 1;

}  // namespace

PKWSize PKWFittedSizeForImageSize(PKWSize imageSize)
{
    return PKWFittedSizeForImageSize(imageSize, kDefaultLongestSide);
}

PKWSize PKWFittedSizeForImageSize(PKWSize imageSize, int longestSide)
{
    const auto maxWidth = float(longestSide);
    const float maxHeight = std::round(maxWidth * kMaxContentHeightPerWidth);
    const float width = imageSize.width;
    const float height = imageSize.height;
    // A side that is not a number or infinite (a PDF box can claim that) has no usable size
    // either; without this the window would be given a size of NaN.
    if (width <= 0 || height <= 0 || !std::isfinite(width) || !std::isfinite(height)) {
        return PKWSize{maxWidth, maxHeight};
    }
    float scale = std::min(maxWidth / width, maxHeight / height);
    if (scale > kMaxScale) {
        scale = kMaxScale;
    }
    // The minimums enlarge the window, not the picture: the view centres what it draws.
    float fittedWidth = scale * width;
    float fittedHeight = scale * height;
    if (fittedWidth < kMinContentWidth) {
        fittedWidth = kMinContentWidth;
    }
    if (fittedHeight < kMinContentHeight) {
        fittedHeight = kMinContentHeight;
    }
    return PKWSize{fittedWidth, fittedHeight};
}
