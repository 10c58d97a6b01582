// SPDX-License-Identifier: MIT
// What the bus walk of a file manager window (platform/linux/AtspiFileManager.cpp) shares with
// the file managers' own ways (platform/linux/quirks/): the time one operation may take, how a
// toolkit's frame is matched with its X window, and the views the walk found.
#pragma once

#include "platform/linux/AtspiBus.h"

#include <QElapsedTimer>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <vector>

// One operation (a read or a select) gives up after this long, however many calls remain.
class PKWAtspiDeadline {
public:
    void start() { _operation.start(); }
    bool passed() const { return _operation.elapsed() > kBudgetMilliseconds; }

private:
    static constexpr qint64 kBudgetMilliseconds = 4000;
    QElapsedTimer _operation;
};

// Toolkits report a window's frame with the window manager's border, or with their own shadow
// left out: the two areas agree to within this on every edge.
inline bool PKWFrameLiesWhere(const QRect &frame, const QRect &window)
{
    constexpr int kFrameEdgeTolerance = 64;
    return std::abs(frame.left() - window.left()) <= kFrameEdgeTolerance &&
           std::abs(frame.top() - window.top()) <= kFrameEdgeTolerance &&
           std::abs(frame.right() - window.right()) <= kFrameEdgeTolerance &&
           std::abs(frame.bottom() - window.bottom()) <= kFrameEdgeTolerance;
}

// A showing view of a window that offers a way to read its selection (the Selection or the
// Table interface).
struct PKWAtspiViewCandidate {
    PKWAtspiObject object;
    PKWAtspiObject parent;
    std::vector<int> treePath;  // the child indexes from the frame down to it
    PKWAtspiStates states;
    QStringList interfaces;
    std::int64_t area = 0;
};
