// SPDX-License-Identifier: MIT
#include "preview/TextView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPlainTextEdit>

#include <algorithm>

namespace {

// Space added around the measured text before the limits apply: 40 to the width, and 40 + 45 = 85
// to the height.
constexpr double kWidthMargin = 40;
constexpr double kHeightMargin = 40;
constexpr double kHeightExtraMargin = 45;

}  // namespace

QFont PKWTextPreviewFont(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    return font;
}

// Adds the margins, then holds each side within its limits: text of 600 by 300 asks for 640 by
// 385. A maximum below the minimum is raised to it, so the minimum wins.
PKWSize PKWTextWindowSizeForMeasuredSize(double measuredWidth, double measuredHeight,
                                         const PKWSettings &settings)
{
    constexpr double minimumWidth = kPKWTextWindowMinimumWidth;
    constexpr double minimumHeight = kPKWTextWindowMinimumHeight;
    // The settings file keeps a maximum from going below its minimum.
    const double maximumWidth = std::max(settings.textWindowMaximumWidth, minimumWidth);
    const double maximumHeight = std::max(settings.textWindowMaximumHeight, minimumHeight);
    const double a = measuredWidth + kWidthMargin;
    const double width = a > maximumWidth ? maximumWidth : (a > minimumWidth ? a : minimumWidth);
    const double b = (measuredHeight + kHeightMargin) + kHeightExtraMargin;
    const double height =
        b > maximumHeight ? maximumHeight : (b > minimumHeight ? b : minimumHeight);
    return PKWSize{static_cast<float>(width), static_cast<float>(height)};
}

// Measures the text unwrapped: the longest line sets the width and the number of lines the height.
// The height is not measured again when the maximum width makes lines wrap; the view scrolls
// instead.
PKWSize PKWTextWindowSizeForText(const QString &text, const PKWSettings &settings)
{
    const QSizeF measured = QFontMetricsF(PKWTextPreviewFont(settings.textFontPointSize))
                                .size(Qt::TextExpandTabs, text);
    return PKWTextWindowSizeForMeasuredSize(measured.width(), measured.height(), settings);
}

std::unique_ptr<QPlainTextEdit> PKWMakeTextView(const QString &text, const PKWSettings &settings)
{
    auto view = std::make_unique<QPlainTextEdit>();
    view->setReadOnly(true);
    // The font must be the one PKWTextWindowSizeForText measured with.
    view->setFont(PKWTextPreviewFont(settings.textFontPointSize));
    // A bar that is always there keeps the wrapping width the same whether or not the text
    // overflows.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines wrap at the view's width, which is why no horizontal bar is needed.
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFrameShape(QFrame::NoFrame);
    view->setPlainText(text);
    return view;
}
