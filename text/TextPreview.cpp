// SPDX-License-Identifier: MIT
// The plain text preview and the text window it shares with the converted previews.
#include "app/AppDelegate.h"
#include "classify/FilePrefix.h"
#include "text/TextDecoding.h"
#include "text/TextWindow.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPlainTextEdit>

namespace {

// The margins are added to the measured text before the limits apply, so the minimum and maximum
// bound the window's content, not the text itself. Width gains 40; height gains 40 + 45 = 85.
constexpr double kWidthMargin = 40;
constexpr double kHeightMargin = 40;
constexpr double kHeightExtraMargin = 45;
constexpr double kMinimumWidth = 300;
constexpr double kMaximumWidth = 380;
constexpr double kMinimumHeight = 120;
constexpr double kMaximumHeight = 600;
constexpr qreal kFontPointSize = 12;

}  // namespace

QString PKWTextPlaceholder()
{
    return J("(could not read this file as text  /  テキストとして読み込めませんでした)");
}

QFont PKWTextPreviewFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(kFontPointSize);
    return font;
}

// Adds the margins, then keeps each side within its own range. A text measuring 310 x 200 gives
// 350 x 285; one of 100 x 20 comes to 140 x 105 and is raised to the minimum, 300 x 120.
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

bool PKWAppDelegate::buildTextWindowForPath(const QString &path, const QString &filename)
{
    const std::optional<QByteArray> bytes = PKWReadFilePrefix(path, kPKWTextPreviewMaxBytes);
    if (!bytes) {
        logLine("Peekwell: テキストファイルを開けませんでした: %@", path);
        return false;
    }
    // No trimming of a character cut at the read cap: such a file fails UTF-8 and is tried
    // as Shift JIS.
    const std::optional<QString> text = PKWDecodeText(*bytes);
    // Bytes that decode as nothing still open a window, with the placeholder as its text; false is
    // kept for a file that could not be read.
    return buildTextWindowWithString(text ? *text : PKWTextPlaceholder(), filename);
}

bool PKWAppDelegate::buildTextWindowWithString(const std::optional<QString> &text,
                                               const QString &filename)
{
    // A missing text becomes an empty one, so the window opens all the same.
    const QString shown = text.value_or(QString());
    const QFont font = PKWTextPreviewFont();
    // Unwrapped: the widest line and the height of all lines.
    const QSizeF measured = QFontMetricsF(font).size(Qt::TextExpandTabs, shown);
    const PKWSize size = PKWTextWindowSizeForMeasuredSize(measured.width(), measured.height());

    auto view = std::make_unique<QPlainTextEdit>();
    view->setReadOnly(true);
    view->setFont(font);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lines wrap at the view's width, so no sideways bar is needed. Wrapping can make the text
    // taller than the height measured above, which is what the vertical bar is for.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFrameShape(QFrame::NoFrame);
    view->setPlainText(shown);
    // Ownership of the view leaves this function here, so it has to be fully set up by now.
    installContentView(std::move(view), size, filename);
    return true;
}
