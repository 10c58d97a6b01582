// SPDX-License-Identifier: MIT
#include "preview/TextView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPlainTextEdit>

namespace {

constexpr double kWidthMargin = 40;
constexpr double kHeightMargin = 40;
constexpr double kHeightExtraMargin = 45;
constexpr double kMinimumWidth = 300;
constexpr double kMaximumWidth = 380;
constexpr double kMinimumHeight = 120;
constexpr double kMaximumHeight = 600;
constexpr qreal kFontPointSize = 12;

}  // namespace

QFont PKWTextPreviewFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(kFontPointSize);
    return font;
}

PKWSize PKWTextWindowSizeForMeasuredSize(double measuredWidth, double measuredHeight)
{
    const double a = measuredWidth + kWidthMargin;
    const double width =
        a > kMaximumWidth ? kMaximumWidth : (a > kMinimumWidth ? a : kMinimumWidth);
    const double b = (measuredHeight + kHeightMargin) + kHeightExtraMargin;
    const double height =
        b > kMaximumHeight ? kMaximumHeight : (b > kMinimumHeight ? b : kMinimumHeight);
    return PKWSize{static_cast<float>(width), static_cast<float>(height)};
}

PKWSize PKWTextWindowSizeForText(const QString &text)
{
    const QSizeF measured = QFontMetricsF(PKWTextPreviewFont()).size(Qt::TextExpandTabs, text);
    return PKWTextWindowSizeForMeasuredSize(measured.width(), measured.height());
}

std::unique_ptr<QPlainTextEdit> PKWMakeTextView(const QString &text)
{
    auto view = std::make_unique<QPlainTextEdit>();
    view->setReadOnly(true);
    view->setFont(PKWTextPreviewFont());
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFrameShape(QFrame::NoFrame);
    view->setPlainText(text);
    return view;
}
