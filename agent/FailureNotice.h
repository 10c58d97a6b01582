// SPDX-License-Identifier: MIT
// The desktop notice of a preview that could not be shown: its text, and how often it comes.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

// The notice's body for the file named fileName that could not be shown for reason (the words
// of its log line, "対応していない形式です"): the name, then the reason in English and in
// Japanese. A reason without an English text is given as it is.
QString PKWFailureNoticeBody(const QString &fileName, const QString &reason);

// At most one notice per file per kPKWNoticeQuietMilliseconds: a second Space on the same file
// while its notice is still up says nothing new.
inline constexpr std::int64_t kPKWNoticeQuietMilliseconds = 5000;

class PKWNoticeThrottle {
public:
    // Whether a notice for path may go out at nowMilliseconds (a monotonic clock); when it may,
    // the time is kept for the next ask.
    bool admit(const QString &path, std::int64_t nowMilliseconds);

private:
    QHash<QString, std::int64_t> _lastNotice;
};
