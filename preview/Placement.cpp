// SPDX-License-Identifier: MIT
#include "preview/Placement.h"

#include "platform/ActiveWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Chooses a screen for a preview window and works out the window's size and place there. The
// caller gets an anchor from PKWPlacementAnchor, already mapped to logical pixels, and passes it
// to PKWCenterOnScreen, which finds the anchor's screen and fits the frame into it. The content
// size should be set first, since centring starts from the frame the window has at that moment.
// PKWScreenIndexHolding serves twice, on device rectangles when mapping and on logical ones when
// centring.
std::int64_t overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : std::int64_t{common.width()} * common.height();
}

// Squared distance from point to the nearest point of rect.
std::int64_t distanceSquared(const QRect &rect, const QPoint &point)
{
    // QRect's right() is the last column inside, so a point within the rectangle gives 0. For
    // columns 0 to 1919, a point at x 1930 gives 11.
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
        // Strictly more: of screens with equal shares the first wins, and one that shares nothing
        // is not chosen, which leaves best at -1 for the search by distance.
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
    return best;
}

QRect PKWCenteredFrame(const QRect &available, const QSize &frame)
{
    // Cutting the size down first keeps the differences halved below from going negative. In an
    // area 1920 wide, a frame of 801 starts 559 from the left edge.
    const QSize size(std::min(frame.width(), available.width()),
                     std::min(frame.height(), available.height()));
    // Halves rounded down, from the area's own corner, so the frame never leaves the area.
    const QPoint topLeft(available.left() + (available.width() - size.width()) / 2,
                         available.top() + (available.height() - size.height()) / 2);
    return QRect(topLeft, size);
}

QRect PKWLogicalFromDevice(const QList<PKWScreenScale> &screens, const QRect &area)
{
    QList<QRect> devices;
    for (const PKWScreenScale &screen : screens) {
        // A ratio of zero or less counts as 1, so the division further down is defined.
        const double ratio = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1;
        devices.append(QRect(screen.logical.topLeft(),
                             QSize(int(std::lround(screen.logical.width() * ratio)),
                                   int(std::lround(screen.logical.height() * ratio)))));
    }
    const int index = PKWScreenIndexHolding(devices, area);
    if (index < 0) {
        return area;
    }
    const double ratio =
        screens.at(index).devicePixelRatio > 0 ? screens.at(index).devicePixelRatio : 1;
    const QPoint origin = devices.at(index).topLeft();
    const auto scaled = [ratio](int length) { return int(std::lround(length / ratio)); };
    // Only the offset from the screen's corner shrinks, not the corner itself. On a screen at x
    // 1920 with ratio 2, x 2920 becomes 1920 + 1000 / 2 = 2420. A length is kept to at least 1, as
    // an empty rectangle would overlap no screen.
    return QRect(origin + QPoint(scaled(area.x() - origin.x()), scaled(area.y() - origin.y())),
                 QSize(std::max(1, scaled(area.width())), std::max(1, scaled(area.height()))));
}

bool PKWWindowSystemPlacesWindows(const QString &platformName)
{
    return platformName == QLatin1String("wayland");
}

bool PKWWindowSystemPlacesWindows()
{
    return PKWWindowSystemPlacesWindows(QGuiApplication::platformName());
}

QRect PKWPlacementAnchor(PKWActiveWindowPort &activeWindow, bool agentMode)
{
    if (agentMode) {
        // Without a known active window, agent mode falls back to the pointer as well.
        if (const std::optional<QRect> active = activeWindow.activeWindowGeometry()) {
            // The window system counts its own pixels; a scaled screen's logical ones differ.
            QList<PKWScreenScale> screens;
            for (const QScreen *screen : QGuiApplication::screens()) {
                screens.append({screen->geometry(), screen->devicePixelRatio()});
            }
            return PKWLogicalFromDevice(screens, *active);
        }
    }
    // One pixel rather than none, so that the rectangle overlaps the screen under the pointer.
    return QRect(QCursor::pos(), QSize(1, 1));
}

void PKWCenterOnScreen(QWidget &window, const QRect &anchor)
{
    if (PKWWindowSystemPlacesWindows()) {
        return;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (const QScreen *screen : screens) {
        areas.append(screen->geometry());
    }
    const int index = PKWScreenIndexHolding(areas, anchor);
    if (index < 0) {
        return;
    }
    const QRect available = screens.at(index)->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QRect placed = PKWCenteredFrame(available, frame.size());
    if (placed.size() != frame.size()) {
        // resize() takes the client size, so the frame's excess is subtracted from it: a frame
        // 2000 wide on an available width of 1920 takes 80 off the client width.
        window.resize(window.size() - (frame.size() - placed.size()));
    }
    // move() places the frame's corner for a top-level window.
    window.move(placed.topLeft());
}

void PKWSetContentSize(QWidget &window, QSize contentSize)
{
    // Smallest frame the window may otherwise be resized to.
    constexpr int kMinimumWindowWidth = 200;
    constexpr int kMinimumWindowHeight = 150;
    // Set before resize(), which a larger minimum would hold back. Content of 120 x 400 gets a
    // minimum of 120 x 150.
    window.setMinimumSize(std::min(kMinimumWindowWidth, contentSize.width()),
                          std::min(kMinimumWindowHeight, contentSize.height()));
    window.resize(contentSize);
}
