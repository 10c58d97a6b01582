// SPDX-License-Identifier: MIT
// The text view every text preview ends in, and the size rule it follows.
#pragma once

#include "graphics/FittedSize.h"
#include "platform/Settings.h"

#include <QFont>
#include <QString>
#include <memory>

class QPlainTextEdit;

// The user's fixed-pitch font at 12 points, or at pointSize.
QFont PKWTextPreviewFont(double pointSize = kPKWDefaultTextFontPointSize);

// The content size for a text whose unwrapped measure is measuredWidth x measuredHeight:
// 40 points of margin in width, 85 in height, kept within 300-380 by 120-600, or within
// 300-settings' maximum width by 120-its maximum height.
PKWSize PKWTextWindowSizeForMeasuredSize(double measuredWidth, double measuredHeight,
                                         const PKWSettings &settings = PKWSettings());

// The content size for text in the preview font (at settings' size): its widest line and all
// its lines, unwrapped.
PKWSize PKWTextWindowSizeForText(const QString &text, const PKWSettings &settings = PKWSettings());

// A read-only view of text in the preview font (at settings' size), wrapped at the view's
// width, with a vertical scroll bar.
std::unique_ptr<QPlainTextEdit> PKWMakeTextView(const QString &text,
                                                const PKWSettings &settings = PKWSettings());
