// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "graphics/PdfPage.h"
#include "graphics/PreviewView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace {

const QColor kWhite(Qt::white);
const QColor kRed(Qt::red);
const QColor kGreen(0, 255, 0);
const QColor kBlue(Qt::blue);

// A picture whose top-left quadrant is red and the rest green, so a flip would show.
QImage quadrantImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kGreen);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            image.setPixelColor(x, y, kRed);
        }
    }
    return image;
}

// Whether every pixel of the rectangle, and only those, differs from white.
bool onlyRectangleDrawn(const QImage &pixels, const QRect &drawn)
{
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const bool white = PKWPixelIs(pixels, x, y, kWhite, 0);
            if (drawn.contains(x, y) == white) {
                ADD_FAILURE() << "pixel " << x << ", " << y << (white ? " is" : " is not")
                              << " white";
                return false;
            }
        }
    }
    return true;
}

class PreviewViewTest : public ::testing::Test {
protected:
    // Gives the view a document of these pages, in a file of that name.
    void setPDF(const QList<PKWTestPage> &pages, const QString &name = QStringLiteral("page.pdf"))
    {
        const QString path = dir.write(name, PKWMakeTestPDF(pages));
        auto document = PKWLoadPDFDocument(path);
        EXPECT_TRUE(document);
        view.setPDFDocument(std::move(document));
    }

    PKWScratchDir dir;
    PKWPreviewView view;
};

TEST_F(PreviewViewTest, SmallImageIsCentredAtItsOwnSize)
{
    view.resize(200, 150);
    view.setImage(quadrantImage(16, 16));
    const QImage pixels = PKWRenderWidget(view);
    // Lower-left corner at (92, 67) with y upward: rows 67 to 82 from the top as well.
    EXPECT_TRUE(onlyRectangleDrawn(pixels, QRect(92, 67, 16, 16)));
    EXPECT_TRUE(PKWPixelIs(pixels, 92, 67, kRed, 0));  // the image's top-left stays on top
    EXPECT_TRUE(PKWPixelIs(pixels, 99, 74, kRed, 0));
    EXPECT_TRUE(PKWPixelIs(pixels, 92, 82, kGreen, 0));
    EXPECT_TRUE(PKWPixelIs(pixels, 107, 67, kGreen, 0));
}

TEST_F(PreviewViewTest, ResizingNeverEnlargesAndShrinksWithAspectKept)
{
    view.setImage(quadrantImage(300, 200));
    view.resize(900, 700);
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect(300, 250, 300, 200)));
    view.resize(150, 150);
    // Scale 0.5: 150 x 100, centred vertically.
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect(0, 25, 150, 100)));
}

TEST_F(PreviewViewTest, EmptyImageShowsOnlyWhiteEvenWithADocument)
{
    view.resize(300, 300);
    setPDF({PKWTestPage()});
    view.setImage(QImage());
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWithPage(view), QRect()));
}

TEST_F(PreviewViewTest, ImageWinsOverDocument)
{
    view.resize(200, 150);
    setPDF({PKWTestPage()});
    view.setImage(quadrantImage(16, 16));
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWithPage(view), QRect(92, 67, 16, 16)));
}

TEST_F(PreviewViewTest, NothingSetShowsWhite)
{
    view.resize(120, 80);
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect()));
}

TEST_F(PreviewViewTest, LetterPageFillsItsFittedViewAndIsNeverEnlarged)
{
    setPDF({PKWTestPage()});
    view.resize(464, 600);
    QImage pixels = PKWRenderWithPage(view);
    // The blue square sits at the page's lower-left corner: scale 600/792 puts it 75.8 wide.
    EXPECT_TRUE(PKWPixelIs(pixels, 2, 597, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 70, 530, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 80, 597, kWhite));

    view.resize(928, 1200);
    pixels = PKWRenderWithPage(view);
    // Scale 1: the 612 x 792 page starts at (158, 204); its square is 100 points wide.
    EXPECT_TRUE(PKWPixelIs(pixels, 160, 994, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 255, 900, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 262, 994, kWhite));
    EXPECT_TRUE(PKWPixelIs(pixels, 150, 994, kWhite));
    EXPECT_TRUE(PKWPixelIs(pixels, 160, 1000, kWhite));
}

TEST_F(PreviewViewTest, SidewaysPageIsTurnedInsideTheUnturnedShape)
{
    setPDF({PKWTestPage("0 0 612 792", 90)});
    view.resize(464, 600);
    const QImage pixels = PKWRenderWithPage(view);
    // Turned clockwise the page is 792 x 612; fitted to the width it is about 359 high and
    // centred from y 121, with white bands above and below. Its lower-left corner, with the
    // blue square, is now at the top-left.
    EXPECT_TRUE(PKWPixelIs(pixels, 10, 130, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 10, 110, kWhite));
    EXPECT_TRUE(PKWPixelIs(pixels, 10, 590, kWhite));
    EXPECT_TRUE(PKWPixelIs(pixels, 460, 5, kWhite));
}

struct CropCase {
    int rotate;
    QSize view;    // the turned media box at scale 1
    QPoint green;  // inside the crop box
    QPoint blue;   // inside the media box, outside the crop box
};

TEST_F(PreviewViewTest, CropBoxKeepsItsPlaceInTheMediaBoxForEveryRotation)
{
    const CropCase cases[] = {
        {0, {612, 792}, {200, 592}, {50, 742}},
        {90, {792, 612}, {200, 200}, {50, 50}},
        {180, {612, 792}, {412, 200}, {562, 50}},
        {270, {792, 612}, {592, 412}, {742, 562}},
    };
    for (const CropCase &c : cases) {
        setPDF({PKWTestPage("0 0 612 792", c.rotate, "100 100 400 500")});
        view.resize(c.view);
        const QImage pixels = PKWRenderWithPage(view);
        EXPECT_TRUE(PKWPixelIs(pixels, c.green.x(), c.green.y(), kGreen))
            << "rotation " << c.rotate << ": " << pixels.pixelColor(c.green).name().toStdString();
        EXPECT_TRUE(PKWPixelIs(pixels, c.blue.x(), c.blue.y(), kWhite))
            << "rotation " << c.rotate << ": " << pixels.pixelColor(c.blue).name().toStdString();
    }
}

TEST_F(PreviewViewTest, UndrawablePagesLeaveTheViewWhite)
{
    view.resize(300, 200);
    const QByteArray boxes[] = {"0 0 0 792", "0 0 612 0", "0 0 " + QByteArray(400, '9') + " 792"};
    for (const QByteArray &box : boxes) {
        setPDF({PKWTestPage(box)});
        EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWithPage(view), QRect())) << box.left(20).data();
    }
}

TEST_F(PreviewViewTest, PageComesAfterThePaintThatAskedForIt)
{
    view.resize(464, 600);
    setPDF({PKWTestPage()});
    QSignalSpy rendered(&view, &PKWPreviewView::pageRendered);
    // No paint renders: the first is white, and the page is drawn once it has come.
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect()));
    EXPECT_TRUE(view.isRenderingPage());
    ASSERT_TRUE(PKWWaitForPage(view));
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_TRUE(PKWPixelIs(PKWRenderWidget(view), 2, 597, kBlue));
    // Painted again at the same size, it draws the page it holds without asking for another.
    EXPECT_TRUE(PKWPixelIs(PKWRenderWidget(view), 2, 597, kBlue));
    EXPECT_FALSE(view.isRenderingPage());
    EXPECT_EQ(rendered.count(), 1);
}

TEST_F(PreviewViewTest, AnotherDocumentNeverShowsThePageBefore)
{
    // Upright, the blue square is at the bottom left; turned, at the top left.
    const QPoint uprightSquare(2, 597);
    const QPoint turnedSquare(10, 130);
    view.resize(464, 600);
    setPDF({PKWTestPage()}, QStringLiteral("upright.pdf"));
    ASSERT_TRUE(PKWPixelIs(PKWRenderWithPage(view), uprightSquare.x(), uprightSquare.y(), kBlue));

    setPDF({PKWTestPage("0 0 612 792", 90)}, QStringLiteral("turned.pdf"));
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect()));
    const QImage turned = PKWRenderWithPage(view);
    EXPECT_TRUE(PKWPixelIs(turned, turnedSquare.x(), turnedSquare.y(), kBlue));
    EXPECT_TRUE(PKWPixelIs(turned, uprightSquare.x(), uprightSquare.y(), kWhite));

    // Replaced while its render is under way, a document's page never comes.
    setPDF({PKWTestPage()}, QStringLiteral("upright.pdf"));
    PKWRenderWidget(view);
    ASSERT_TRUE(view.isRenderingPage());
    setPDF({PKWTestPage("0 0 612 792", 90)}, QStringLiteral("turned.pdf"));
    const QImage last = PKWRenderWithPage(view);
    EXPECT_TRUE(PKWPixelIs(last, turnedSquare.x(), turnedSquare.y(), kBlue));
    EXPECT_TRUE(PKWPixelIs(last, uprightSquare.x(), uprightSquare.y(), kWhite));
}

TEST_F(PreviewViewTest, ResizedViewIsWhiteUntilThePageForItsSizeComes)
{
    view.resize(464, 600);
    setPDF({PKWTestPage()});
    ASSERT_TRUE(PKWPixelIs(PKWRenderWithPage(view), 2, 597, kBlue));
    view.resize(928, 1200);
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect()));
    EXPECT_TRUE(PKWPixelIs(PKWRenderWithPage(view), 160, 994, kBlue));
}

TEST_F(PreviewViewTest, PageThatCannotBeRenderedLeavesTheViewWhite)
{
    const struct {
        QString program;
        const char *why;
    } cases[] = {
        {dir.path("missing-program"), "no page program"},
        {PKWTestToolPath("fake-write-nothing"), "a program that writes nothing"},
        {PKWTestToolPath("fake-printf"), "a program that writes something else"},
    };
    view.resize(464, 600);
    for (const auto &c : cases) {
        view.setPageProgram(c.program);
        setPDF({PKWTestPage()});
        QSignalSpy rendered(&view, &PKWPreviewView::pageRendered);
        EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWithPage(view), QRect())) << c.why;
        EXPECT_EQ(rendered.count(), 1) << c.why;
    }
}

}  // namespace
