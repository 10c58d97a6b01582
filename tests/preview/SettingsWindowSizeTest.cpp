// SPDX-License-Identifier: MIT
// The settings file's keys against the preview windows they give: the text window's largest
// size and font, the picture window's longer side. On one screen large enough that no window
// is cut down to it.
#include "graphics/TestFiles.h"
#include "platform/Settings.h"
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "preview/TextView.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>
#include <string>

namespace {

struct WindowSizeCase {
    const char *name;
    const char *file;  // the settings file's text; nullptr: no file
    QSize longText;    // a text wider and longer than any window
    QSize picture;     // a 3000 x 1500 PNG
    QSize page;        // a PDF of one 612 x 792 page
    double fontPointSize;
    qsizetype logLines;  // one per value refused
};

// A line of 30 characters, narrower than the largest text window of most cases here.
const QByteArray kShortLine("0123456789abcdefghijABCDEFGHIJ");

class SettingsWindowSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_GE(screen->availableGeometry().width(), 2000) << "runs on large-screen.json";
        QByteArray longText;
        for (int i = 0; i < 400; ++i) {
            longText += QByteArray("x").repeated(300) + '\n';
        }
        _longText = _dir.write("long.txt", longText);
        _shortText = _dir.write("short.txt", kShortLine);
        QImage picture(3000, 1500, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        _picture = _dir.write("wide.png", PKWEncodeImage(picture, "png"));
        _page = _dir.write("page.pdf", PKWMakeTestPDF({PKWTestPage()}));
    }

    PKWScratchDir _dir;
    QString _longText;
    QString _shortText;
    QString _picture;
    QString _page;
};

TEST_F(SettingsWindowSizeTest, EachKeyGivesItsWindowSize)
{
    const WindowSizeCase cases[] = {
        {"defaults, no file", nullptr, {380, 600}, {760, 380}, {464, 600}, 12, 0},
        {"defaults, written out",
         "[Text]\nMaxWidth=380\nMaxHeight=600\nFontSize=12\n[Image]\nLongestSide=760\n",
         {380, 600},
         {760, 380},
         {464, 600},
         12,
         0},
        // A box of 1520 x 1200: the page fits unscaled, the picture is halved.
        {"larger",
         "[Text]\nMaxWidth=1000\nMaxHeight=1200\n[Image]\nLongestSide=1520\n",
         {1000, 1200},
         {1520, 760},
         {612, 792},
         12,
         0},
        // A box of 400 x 316.
        {"smaller",
         "[Text]\nMaxWidth=320\nMaxHeight=200\n[Image]\nLongestSide=400\n",
         {320, 200},
         {400, 200},
         {244, 316},
         12,
         0},
        {"a larger font",
         "[Text]\nFontSize=20\nMaxWidth=1000\n",
         {1000, 600},
         {760, 380},
         {464, 600},
         20,
         0},
        {"out of range",
         "[Text]\nMaxWidth=5000\nMaxHeight=100\nFontSize=200\n[Image]\nLongestSide=50\n",
         {380, 600},
         {760, 380},
         {464, 600},
         12,
         4},
        {"malformed",
         "[Text]\nMaxWidth=wide\nMaxHeight=9e\nFontSize=\n[Image]\nLongestSide=1k\n",
         {380, 600},
         {760, 380},
         {464, 600},
         12,
         4},
    };
    for (const WindowSizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        PKWRecordingLog log;
        PKWPorts ports;
        ports.log = &log;
        if (c.file) {
            const QString path = _dir.write("peekwell.conf", c.file);
            ports.settings = PKWReadSettingsFile(path, log);
        }
        EXPECT_EQ(log.lines.size(), c.logLines) << log.lines.join(u'\n').toStdString();
        PKWPreviewController controller(ports);

        ASSERT_TRUE(PKWShowAndWait(controller, _longText));
        EXPECT_EQ(controller.window()->size(), c.longText);
        const auto *view = qobject_cast<QPlainTextEdit *>(controller.window()->contentView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->font().pointSizeF(), c.fontPointSize);

        // The short line's window is its measure in the font and 40 points more, within the
        // smallest window and the largest (the long text's).
        ASSERT_TRUE(PKWShowAndWait(controller, _shortText));
        const double measured =
            QFontMetricsF(PKWTextPreviewFont(c.fontPointSize)).horizontalAdvance(kShortLine);
        EXPECT_EQ(controller.window()->width(),
                  qRound(std::clamp(measured + 40, 300.0, double(c.longText.width()))));

        ASSERT_TRUE(PKWShowAndWait(controller, _picture));
        EXPECT_EQ(controller.window()->size(), c.picture);
        ASSERT_TRUE(PKWShowAndWait(controller, _page));
        EXPECT_EQ(controller.window()->size(), c.page);
        controller.dismissPreview();
    }
}

}  // namespace
