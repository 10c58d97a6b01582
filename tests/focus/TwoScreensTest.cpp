// SPDX-License-Identifier: MIT
// The viewer's preview on a desktop of two screens side by side (Qt's offscreen platform with
// two screens, see two-screens.json): it opens centred on the screen under the mouse pointer.
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

TEST(TwoScreens, ViewerPreviewOpensCentredOnTheScreenUnderThePointer)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the offscreen platform was not given two screens";
    PKWScratchDir dir;
    const QString path = dir.write(QStringLiteral("notes.txt"), "Space opened this.\n");
    for (QScreen *screen : screens) {
        SCOPED_TRACE(screen->name().toStdString());
        // Near the screen's edge, where a window centred on the pointer would straddle.
        QCursor::setPos(screen->geometry().topLeft() + QPoint(5, 5));
        PKWRecordingLog log;
        PKWPorts ports;
        ports.log = &log;
        // Viewer mode: the screen under the pointer, not the active window's.
        PKWPreviewController controller(ports);
        ASSERT_TRUE(PKWShowAndWait(controller, path, false));
        ASSERT_NE(controller.window(), nullptr);
        const QRect frame = controller.window()->frameGeometry();
        const QRect available = screen->availableGeometry();
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1);
        controller.dismissPreview();
    }
}

}  // namespace
