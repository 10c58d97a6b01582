// SPDX-License-Identifier: MIT
// Picture and PDF files made by the graphics tests, and small checks on drawn pixels.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class PKWPreviewView;
class QWidget;

// One page of a generated PDF. Boxes are "x0 y0 x1 y1" as written in the file; an empty box
// is left out. The content paints two 100 x 100 squares in page units: a blue one at the
// origin and a green one from (150, 150) to (250, 250).
struct PKWTestPage {
    explicit PKWTestPage(QByteArray media = "0 0 612 792", int rotation = 0, QByteArray crop = {})
        : mediaBox(std::move(media)), cropBox(std::move(crop)), rotate(rotation)
    {
    }
    QByteArray mediaBox;
    QByteArray cropBox;
    int rotate;
};

// A complete PDF file with these pages (none makes a document with an empty page tree).
QByteArray PKWMakeTestPDF(const QList<PKWTestPage> &pages);

// The encoded bytes of image in a format Qt can write ("png", "jpeg", "bmp", "tiff").
QByteArray PKWEncodeImage(const QImage &image, const char *format, int quality = -1);

// A widget's pixels as drawn by its paint event, one pixel per point.
QImage PKWRenderWidget(QWidget &widget);

// Waits, the event loop turning, until the view has no page render under way (60 s at most);
// answers whether it has none.
bool PKWWaitForPage(PKWPreviewView &view);

// The view's pixels once the page for its size has come, or failed: the first paint asks for it,
// the second draws what came.
QImage PKWRenderWithPage(PKWPreviewView &view);

// True when the pixel is within a small distance of the colour on every channel.
bool PKWPixelIs(const QImage &image, int x, int y, QColor expected, int tolerance = 24);

// Captures everything written to the process's standard error while it lives.
class PKWStandardErrorCapture {
public:
    PKWStandardErrorCapture();
    ~PKWStandardErrorCapture();
    // Stops capturing and answers what was written.
    QByteArray finish();

private:
    int _savedDescriptor = -1;
    int _captureDescriptor = -1;
    QByteArray _captured;
};
