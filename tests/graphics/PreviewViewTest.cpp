// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "graphics/PdfPage.h"
#include "graphics/PreviewView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <poppler-document.h>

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
    std::shared_ptr<poppler::document> loadPDF(const QList<PKWTestPage> &pages)
    {
        auto document = PKWLoadPDFDocument(dir.write("page.pdf", PKWMakeTestPDF(pages)));
        EXPECT_TRUE(document);
        return document;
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
    view.setPDFDocument(loadPDF({PKWTestPage()}));
    view.setImage(QImage());
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect()));
}

TEST_F(PreviewViewTest, ImageWinsOverDocument)
{
    view.resize(200, 150);
    view.setPDFDocument(loadPDF({PKWTestPage()}));
    view.setImage(quadrantImage(16, 16));
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect(92, 67, 16, 16)));
}

TEST_F(PreviewViewTest, NothingSetShowsWhite)
{
    view.resize(120, 80);
    EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect()));
}

TEST_F(PreviewViewTest, LetterPageFillsItsFittedViewAndIsNeverEnlarged)
{
    view.setPDFDocument(loadPDF({PKWTestPage()}));
    view.resize(464, 600);
    QImage pixels = PKWRenderWidget(view);
    // The blue square sits at the page's lower-left corner: scale 600/792 puts it 75.8 wide.
    EXPECT_TRUE(PKWPixelIs(pixels, 2, 597, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 70, 530, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 80, 597, kWhite));

    view.resize(928, 1200);
    pixels = PKWRenderWidget(view);
    // Scale 1: the 612 x 792 page starts at (158, 204); its square is 100 points wide.
    EXPECT_TRUE(PKWPixelIs(pixels, 160, 994, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 255, 900, kBlue));
    EXPECT_TRUE(PKWPixelIs(pixels, 262, 994, kWhite));
    EXPECT_TRUE(PKWPixelIs(pixels, 150, 994, kWhite));
    EXPECT_TRUE(PKWPixelIs(pixels, 160, 1000, kWhite));
}

TEST_F(PreviewViewTest, SidewaysPageIsTurnedInsideTheUnturnedShape)
{
    view.setPDFDocument(loadPDF({PKWTestPage("0 0 612 792", 90)}));
    view.resize(464, 600);
    const QImage pixels = PKWRenderWidget(view);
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
        view.setPDFDocument(loadPDF({PKWTestPage("0 0 612 792", c.rotate, "100 100 400 500")}));
        view.resize(c.view);
        const QImage pixels = PKWRenderWidget(view);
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
        view.setPDFDocument(loadPDF({PKWTestPage(box)}));
        EXPECT_TRUE(onlyRectangleDrawn(PKWRenderWidget(view), QRect())) << box.left(20).data();
    }
}

}  // namespace
