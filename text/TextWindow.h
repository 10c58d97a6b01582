// SPDX-License-Identifier: MIT
// The text window every text preview ends in, and the size rule it follows.
#pragma once

#include "app/AppDelegate.h"

#include <QFont>
#include <QString>

// The text shown when a file decodes neither as UTF-8 nor as Shift JIS.
QString PKWTextPlaceholder();

// The user's fixed-pitch font at 12 points.
QFont PKWTextPreviewFont();

// The content size for a text whose unwrapped measure is measuredWidth x measuredHeight:
// 40 points of margin in width, 85 in height, kept within 300-380 by 120-600.
PKWSize PKWTextWindowSizeForMeasuredSize(double measuredWidth, double measuredHeight);
