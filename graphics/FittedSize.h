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
