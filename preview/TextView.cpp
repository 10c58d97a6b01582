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

PKWSize PKWTextWindowSizeForText(const QString &text, const PKWSettings &settings)
{
    // The answer is the unwrapped measure of the whole text, kept within the bounds. Beyond a
    // bound the measure no longer matters: once the lines measured so far are taller than the
    // most the height can show, or one of them wider, the rest need not be shaped at all (a
    // 64 KiB text is more than a hundred screens of lines). Both sides only grow with more
    // lines: a line's width is its own, whatever lines are around it, and each line adds its
    // height. Until a bound is passed, the measure is exact.
    const QFontMetricsF metrics(PKWTextPreviewFont(settings.textFontPointSize));
    const auto measure = [&metrics](QStringView lines) {
        return metrics.size(Qt::TextExpandTabs, lines.toString());
    };
    // Separators other than the newline the layout might break at differently alone: measured
    // whole.
    if (text.contains(QChar::LineSeparator) || text.contains(QChar::ParagraphSeparator)) {
        const QSizeF measured = measure(text);
        return PKWTextWindowSizeForMeasuredSize(measured.width(), measured.height(), settings);
    }
    const double widthBound =
        std::max(settings.textWindowMaximumWidth, double(kPKWTextWindowMinimumWidth)) -
        kWidthMargin;
    const double heightBound =
        std::max(settings.textWindowMaximumHeight, double(kPKWTextWindowMinimumHeight)) -
        (kHeightMargin + kHeightExtraMargin);
    // Where the line after `lines` lines begins, or -1 when the text has no more.
    const auto endOfLines = [&text](qsizetype from, qsizetype lines) {
        qsizetype at = from;
        for (qsizetype i = 0; i < lines; ++i) {
            at = text.indexOf(QLatin1Char('\n'), at);
            if (at < 0) {
                return qsizetype(-1);
            }
            ++at;
        }
        return at;
    };

    // The height: the first lines, more each time, until they pass the bound or are all.
    qsizetype measuredEnd = 0;
    QSizeF measured;
    for (qsizetype lines = 32;; lines *= 2) {
        const qsizetype end = endOfLines(0, lines);
        if (end < 0) {
            measured = measure(text);
            return PKWTextWindowSizeForMeasuredSize(measured.width(), measured.height(), settings);
        }
        // Without the newline that ends the last of them: no empty line after it.
        measured = measure(QStringView(text).first(end - 1));
        measuredEnd = end;
        if (measured.height() > heightBound) {
            break;
        }
    }
    // The width: the other lines, a batch at a time, until one passes the bound.
    double width = measured.width();
    for (qsizetype from = measuredEnd; from >= 0 && width <= widthBound;) {
        const qsizetype end = endOfLines(from, 256);
        const QStringView batch = end < 0 ? QStringView(text).sliced(from)
                                          : QStringView(text).sliced(from, end - 1 - from);
        width = std::max(width, measure(batch).width());
        from = end;
    }
    return PKWTextWindowSizeForMeasuredSize(width, measured.height(), settings);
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
