// SPDX-License-Identifier: MIT
#include "agent/FailureNotice.h"

#include "text/UserText.h"

#include <iterator>

namespace {

// The log lines' reasons and what they say in English.
struct ReasonText {
    const char *japanese;
    const char *english;
};

// Reasons are matched by exact equality, so each Japanese text must stay identical to the log
// line's wording; a reworded one loses its English half in the notice.
constexpr ReasonText kReasonTexts[] = {
    {"対応していない形式です", "not a kind Peekwell can show"},
    {"テキストファイルを開けませんでした", "the text file could not be opened"},
    {"本文を取り出せませんでした", "the document's text could not be taken out"},
    {"textutil で読めませんでした", "the document converter could not read it"},
    {"画像を読み込めませんでした", "the image could not be loaded"},
    {"PDFを読み込めませんでした", "the PDF could not be loaded"},
    {"PDFにページがありません", "the PDF has no pages"},
};

}  // namespace

QString PKWFailureNoticeBody(const QString &fileName, const QString &reason)
{
    for (const ReasonText &text : kReasonTexts) {
        if (reason == QString::fromUtf8(text.japanese)) {
            return fileName + QStringLiteral(": ") + PKWText(text.english) +
                   QStringLiteral("  /  ") + reason;
        }
    }
    return fileName + QStringLiteral(": ") + reason;
}

bool PKWNoticeThrottle::admit(const QString &path, std::int64_t nowMilliseconds)
{
    // Those whose quiet time is over are forgotten, so the table holds only the last seconds'.
    for (auto it = _lastNotice.begin(); it != _lastNotice.end();) {
        // erase() already gives the next entry, hence no step in the loop header. An entry made at
        // 1000 still blocks at 5999 and is dropped at 6000.
        it = nowMilliseconds - it.value() >= kPKWNoticeQuietMilliseconds ? _lastNotice.erase(it)
                                                                         : std::next(it);
    }
    // After the sweep, an entry still present is proof enough of a recent notice. A refused ask
    // leaves its time unchanged, so repeated presses do not prolong the quiet.
    if (_lastNotice.contains(path)) {
        return false;
    }
    _lastNotice.insert(path, nowMilliseconds);
    return true;
}
