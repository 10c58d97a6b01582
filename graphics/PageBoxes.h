// SPDX-License-Identifier: MIT
// The boxes of a PDF page, as the PDF module answers them and the view places them: plain
// numbers, so that they cross from the module (which links poppler) to the program (which
// does not) as they are.
#pragma once

// The boxes of a page in PDF units (y grows upward) and its rotation entry (0, 90, 180 or 270
// degrees, clockwise).
struct PKWPageBoxes {
    float mediaX = 0;
    float mediaY = 0;
    float mediaWidth = 0;
    float mediaHeight = 0;
    float cropX = 0;
    float cropY = 0;
    float cropWidth = 0;
    float cropHeight = 0;
    int rotation = 0;
};
