// SPDX-License-Identifier: MIT
#include "app/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Picks the screen that shares the most pixels with an area, or the one nearest its centre when
// none overlaps, and centres a frame within an available area.
std::int64_t overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    // Widened before multiplying, so a large area cannot overflow int.
    return common.isEmpty() ? 0 : std::int64_t{common.width()} * common.height();
}

// Squared distance from point to the nearest point of rect.
std::int64_t distanceSquared(const QRect &rect, const QPoint &point)
{
    // Within the span the 0 wins; for a rect from x 0 to 1919, a point at 2000 gives 81.
    const std::int64_t dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
    const std::int64_t dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
    return dx * dx + dy * dy;
}

}  // namespace

int PKWScreenIndexHolding(const QList<QRect> &screens, const QRect &area)
{
    int best = -1;
    std::int64_t bestOverlap = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const std::int64_t shared = overlap(screens.at(i), area);
        // Strictly greater, so a tie keeps the earlier screen and no overlap leaves best at -1.
        if (shared > bestOverlap) {
            best = i;
            bestOverlap = shared;
        }
    }
    if (best >= 0) {
        return best;
    }
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < screens.size(); ++i) {
        const std::int64_t distance = distanceSquared(screens.at(i), area.center());
        if (distance < nearest) {
            best = i;
            nearest = distance;
        }
    }
    // Still -1 when the list is empty.
    return best;
}

QRect PKWCenteredFrame(const QRect &available, const QSize &frame)
{
    // A frame larger than the area is cut down to it, which keeps the halved margins below from
    // going negative.
    const QSize size(std::min(frame.width(), available.width()),
                     std::min(frame.height(), available.height()));
    // Halves rounded down, from the area's own corner, so the frame never leaves the area.
    const QPoint topLeft(available.left() + (available.width() - size.width()) / 2,
                         available.top() + (available.height() - size.height()) / 2);
    return QRect(topLeft, size);
}
