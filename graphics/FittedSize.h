// SPDX-License-Identifier: MIT
// The size a picture's preview is shown at.
#pragma once

// A size in points (one image pixel, one PDF unit, one device-independent pixel).
struct PKWSize {
    float width;
    float height;
};

// The content size for a picture of imageSize: scaled down (never up) to fit 760 x 600, then
// widened to at least 200 x 150 (the view centres the picture in the extra room). A side that
// is zero, negative, not a number or infinite gives the full 760 x 600.
PKWSize PKWFittedSizeForImageSize(PKWSize imageSize);

// The same within a box whose longer side is longestSide (760 above) and whose height is
// 600/760 of it, rounded to whole points: 1000 gives 1000 x 789.
PKWSize PKWFittedSizeForImageSize(PKWSize imageSize, int longestSide);
