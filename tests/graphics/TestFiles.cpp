// SPDX-License-Identifier: MIT
#include "TestFiles.h"

#include "PdfFile.h"

#include "graphics/PreviewView.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

// Object 1 is the catalog and 2 the page tree; each page then takes two, its dictionary and its
// content. Two pages give /Kids [3 0 R 5 0 R ] and /Count 2. No pages still gives a complete file,
// with an empty tree.
QByteArray PKWMakeTestPDF(const QList<PKWTestPage> &pages)
{
    // A blue square at the origin, which is the lower-left corner as PDF's y runs upward, and a
    // green one from (150, 150).
    const QByteArray content = "0 0 1 rg 0 0 100 100 re f 0 1 0 rg 150 150 100 100 re f";
    QList<QByteArray> objects;
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append(QByteArray());  // the page tree, once the kids are known
    QByteArray kids;
    for (const PKWTestPage &page : pages) {
        // Objects count from 1, so the next one is size + 1. Its content has to be appended right
        // after it to get the number /Contents names.
        const int pageNumber = int(objects.size()) + 1;
        kids += QByteArray::number(pageNumber) + " 0 R ";
        QByteArray dictionary =
            "<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(pageNumber + 1) + " 0 R";
        // An empty box leaves its entry out.
        if (!page.mediaBox.isEmpty()) {
            dictionary += " /MediaBox [" + page.mediaBox + "]";
        }
        if (!page.cropBox.isEmpty()) {
            dictionary += " /CropBox [" + page.cropBox + "]";
        }
        if (page.rotate != 0) {
            dictionary += " /Rotate " + QByteArray::number(page.rotate);
        }
        objects.append(dictionary + " >>");
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" +
                       content + "\nendstream");
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";

    return PKWPDFFileOfObjects(objects);
}

QByteArray PKWEncodeImage(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        std::abort();
    }
    return bytes;
}

QImage PKWRenderWidget(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    // Black, so a pixel the widget fails to paint isn't taken for white.
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

bool PKWWaitForPage(PKWPreviewView &view)
{
    QElapsedTimer waited;
    waited.start();
    // Each round ends on the signal or after 100 ms, so a render that ends without a signal is
    // noticed too.
    while (view.isRenderingPage() && waited.elapsed() < 60000) {
        QEventLoop loop;
        QObject::connect(&view, &PKWPreviewView::pageRendered, &loop, &QEventLoop::quit);
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !view.isRenderingPage();
}

QImage PKWRenderWithPage(PKWPreviewView &view)
{
    // The first paint asks for the page; the second draws it.
    PKWRenderWidget(view);
    EXPECT_TRUE(PKWWaitForPage(view));
    return PKWRenderWidget(view);
}

bool PKWPixelIs(const QImage &image, int x, int y, QColor expected, int tolerance)
{
    const QColor actual = image.pixelColor(x, y);
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

PKWStandardErrorCapture::PKWStandardErrorCapture()
{
    // Text already buffered belongs to the real standard error.
    std::fflush(stderr);
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/peekwell-stderr-XXXXXX";
    _captureDescriptor = mkstemp(name.data());
    if (_captureDescriptor < 0) {
        std::abort();
    }
    // The nameless file lasts until its descriptor is closed, so even a crash leaves nothing
    // behind.
    unlink(name.constData());
    _savedDescriptor = dup(STDERR_FILENO);
    dup2(_captureDescriptor, STDERR_FILENO);
}

// Restores standard error even when a failed assertion leaves the test early.
PKWStandardErrorCapture::~PKWStandardErrorCapture()
{
    finish();
}

QByteArray PKWStandardErrorCapture::finish()
{
    // Only the first call restores and reads; later ones answer the bytes kept.
    if (_savedDescriptor >= 0) {
        std::fflush(stderr);
        dup2(_savedDescriptor, STDERR_FILENO);
        close(_savedDescriptor);
        _savedDescriptor = -1;
        // Writing left the offset at the end.
        lseek(_captureDescriptor, 0, SEEK_SET);
        char chunk[4096];
        ssize_t count;
        while ((count = read(_captureDescriptor, chunk, sizeof chunk)) > 0) {
            _captured.append(chunk, count);
        }
        close(_captureDescriptor);
        _captureDescriptor = -1;
    }
    return _captured;
}
