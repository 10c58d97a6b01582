// SPDX-License-Identifier: MIT
// Desktop notices: a short message in the desktop's notification area, each replacing the one
// shown before it.
#pragma once

#include <QString>

class PKWNoticePort {
public:
    virtual ~PKWNoticePort() = default;
    // Shows summary and body, in place of this program's previous notice when that is still
    // up. Returns at once; when no notification service answers, nothing is shown.
    virtual void showNotice(const QString &summary, const QString &body) = 0;
};

// The real notices: org.freedesktop.Notifications on the session bus.
PKWNoticePort &PKWSystemNotices();
