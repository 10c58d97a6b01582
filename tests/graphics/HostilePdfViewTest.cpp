// SPDX-License-Identifier: MIT
// PDF pages that take poppler minutes, or for ever, to draw: the view stays out of it. Its GUI
// thread goes on turning while the page program works, and whatever ends the view's interest in
// the page ends the program at once.
#include "HostilePdfs.h"
#include "TestFiles.h"
#include "graphics/PageRenderer.h"
#include "graphics/PdfPage.h"
#include "graphics/PreviewView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

// The process ids of the page programs for the PDF at pdfPath that this test process has
// started and not yet reaped (with every zombie child, whose command line is gone).
QStringList pageProgramIds(const QString &pdfPath)
{
    const QByteArray ourPid = QByteArray::number(QCoreApplication::applicationPid());
    QStringList ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (name) state ppid ...: the name may hold spaces, so read after its parenthesis.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (fields.size() < 2 || fields[1] != ourPid || !commandLine.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The program's path first, the PDF's last (a zombie has no command line left).
        const QByteArray arguments = commandLine.readAll();
        if (fields[0] == "Z" || (arguments.contains("peekwell-pdf-page") &&
                                 arguments.endsWith(QByteArray('\0' + pdfPath.toUtf8() + '\0')))) {
            ids.append(entry);
        }
    }
    return ids;
}

int pageProgramsRunning(const QString &pdfPath)
{
    return int(pageProgramIds(pdfPath).size());
}

// The most address space the process has had, in bytes (0 when it cannot be read).
std::uint64_t peakAddressSpace(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmPeak:")) {
            return line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
        }
    }
    return 0;
}

// Turns the event loop for ms milliseconds; answers how often a 5 ms timer fired meanwhile.
int timerTicksWhileTurning(int ms)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return ticks;
}

// Waits up to ms milliseconds for the page programs for pdfPath to be gone; answers whether
// they are.
bool pageProgramsGoneWithin(const QString &pdfPath, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (pageProgramsRunning(pdfPath) > 0) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool allWhite(const QImage &pixels)
{
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if (!PKWPixelIs(pixels, x, y, Qt::white, 0)) {
                return false;
            }
        }
    }
    return true;
}

struct Ending {
    const char *what;
    // Ends the view's interest in its page; may destroy the view.
    std::function<void(std::unique_ptr<PKWPreviewView> &, const QString &otherPdf)> end;
};

const Ending kEndings[] = {
    {"view destroyed",
     [](std::unique_ptr<PKWPreviewView> &view, const QString &) { view.reset(); }},
    {"view hidden", [](std::unique_ptr<PKWPreviewView> &view, const QString &) { view->hide(); }},
    {"an image given",
     [](std::unique_ptr<PKWPreviewView> &view, const QString &) {
         QImage image(8, 8, QImage::Format_RGB32);
         image.fill(Qt::red);
         view->setImage(image);
     }},
    {"another document given",
     [](std::unique_ptr<PKWPreviewView> &view, const QString &otherPdf) {
         view->setPDFDocument(PKWLoadPDFDocument(otherPdf));
     }},
};

class HostilePdfViewTest : public ::testing::Test {
protected:
    PKWScratchDir dir;
};

TEST_F(HostilePdfViewTest, GuiThreadTurnsAndTheRenderEndsAtOnceWhenTheViewLetsGo)
{
    // What the view may be given instead: another hostile page, whose render the test ends by
    // destroying the view.
    const QString other =
        dir.write("other.pdf", PKWMakeHostilePdf(PKWHostilePdfKind::LongContentStream));
    for (const PKWHostilePdf &hostile : PKWHostilePdfs()) {
        const QString path = dir.write(hostile.name, PKWMakeHostilePdf(hostile.kind));
        for (const Ending &ending : kEndings) {
            const std::string what = std::string(hostile.name) + ", " + ending.what;
            auto view = std::make_unique<PKWPreviewView>();
            view->resize(464, 600);
            view->setPDFDocument(PKWLoadPDFDocument(path));
            ASSERT_TRUE(view->pdfDocument()) << what;
            view->show();
            // Shown and painted, while the event loop's timers keep firing: a paint that
            // rendered would hold them back for the whole render.
            EXPECT_GE(timerTicksWhileTurning(300), 10) << what;
            EXPECT_TRUE(view->isRenderingPage()) << what;
            const QStringList programs = pageProgramIds(path);
            EXPECT_EQ(programs.size(), 1) << what;
            // However much its images claim, the program stays within its address space.
            if (kPKWPageProgramAddressSpaceLimitBytes != 0 && !programs.isEmpty()) {
                EXPECT_LE(peakAddressSpace(programs.first()), kPKWPageProgramAddressSpaceLimitBytes)
                    << what;
            }
            EXPECT_TRUE(allWhite(PKWRenderWidget(*view))) << what;

            ending.end(view, other);
            EXPECT_TRUE(pageProgramsGoneWithin(path, 1000)) << what;
            if (view) {
                // No late page: the view shows what it was given, or nothing when hidden.
                EXPECT_EQ(view->isRenderingPage(),
                          view->pdfDocument() && !view->image() && view->isVisible())
                    << what;
                timerTicksWhileTurning(100);
                const QImage pixels = PKWRenderWidget(*view);
                EXPECT_EQ(PKWPixelIs(pixels, 232, 300, Qt::red), view->image().has_value()) << what;
                EXPECT_TRUE(view->image() || allWhite(pixels)) << what;
                // (A paint of the hidden view asks for its page again.)
                view.reset();
                EXPECT_TRUE(pageProgramsGoneWithin(path, 1000)) << what;
                EXPECT_TRUE(pageProgramsGoneWithin(other, 1000)) << what;
            }
        }
    }
}

}  // namespace
