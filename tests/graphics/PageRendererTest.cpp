// SPDX-License-Identifier: MIT
// The page program and what the view reads from it.
#include "HostilePdfs.h"
#include "TestFiles.h"
#include "graphics/PageRender.h"
#include "graphics/PageRenderer.h"
#include "graphics/PdfPage.h"
#include "platform/BuildConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstring>

namespace {

// Least significant byte first, whatever the host's own order: the shift by 8 * i brings byte i
// down, so 3 becomes 03 00 00 00.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += char((value >> (8 * i)) & 0xff);
    }
    return bytes;
}

// A page program's output for a width x height page whose pixel i is 0xff000000 + i.
QByteArray pageOutput(quint32 width, quint32 height)
{
    // The explicit length copies the magic whole, even if it holds a zero byte, where a plain C
    // string would stop.
    QByteArray output(kPKWPageImageMagic, sizeof kPKWPageImageMagic);
    output += littleEndian32(width) + littleEndian32(height);
    for (quint32 i = 0; i < width * height; ++i) {
        // Each pixel has a value of its own, so a swapped row or column shows. Unlike the width
        // and height, pixels go out in the host's byte order.
        const quint32 pixel = 0xff000000U + i;
        output += QByteArray(reinterpret_cast<const char *>(&pixel), sizeof pixel);
    }
    return output;
}

TEST(PageImage, DecodesExactlyOnePageWithinTheSizeAsked)
{
    const QByteArray good = pageOutput(3, 2);
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    // maxSize is a limit in each direction, not the size expected: the 3 x 2 page passes with 10 x
    // 10 but not with 2 x 2 or 3 x 1. The length has to match the header exactly, so 6 pixels need
    // 24 bytes after it; one byte less or four more is refused.
    const struct {
        QByteArray output;
        QSize maxSize;
        bool decodes;
        const char *why;
    } cases[] = {
        {good, {3, 2}, true, "a page of just the size"},
        {good, {10, 10}, true, "a smaller page"},
        {good, {2, 2}, false, "wider than asked"},
        {good, {3, 1}, false, "taller than asked"},
        {good.left(good.size() - 1), {3, 2}, false, "a pixel cut short"},
        {good + QByteArray(4, '\0'), {3, 2}, false, "a pixel too many"},
        {good.left(qsizetype(kPKWPageImageHeaderBytes)), {3, 2}, false, "only the header"},
        {good.left(5), {3, 2}, false, "a header cut short"},
        {QByteArray(), {3, 2}, false, "nothing"},
        {badMagic, {3, 2}, false, "another format"},
        {pageOutput(0, 2), {3, 2}, false, "no width"},
        {pageOutput(3, 0), {3, 2}, false, "no height"},
        {good, {0, 0}, false, "no size asked"},
    };
    for (const auto &c : cases) {
        const std::optional<QImage> page = PKWDecodePageImage(c.output, c.maxSize);
        ASSERT_EQ(page.has_value(), c.decodes) << c.why;
        if (page) {
            EXPECT_EQ(page->size(), QSize(3, 2)) << c.why;
            EXPECT_EQ(page->format(), QImage::Format_ARGB32) << c.why;
            // In a page 3 wide, pixel (x, y) is number 3 * y + x, so (2, 1) holds 5. The four
            // corners show that rows run from the top and none is shifted.
            EXPECT_EQ(page->pixel(0, 0), 0xff000000U) << c.why;
            EXPECT_EQ(page->pixel(2, 0), 0xff000002U) << c.why;
            EXPECT_EQ(page->pixel(0, 1), 0xff000003U) << c.why;
            EXPECT_EQ(page->pixel(2, 1), 0xff000005U) << c.why;
        }
    }
}

// Both answers come from the same directory tree: the helper is first there without execute
// permission and then with it, so nothing but the permission can change the result.
TEST(PdfPageLaunchPath, PrefersTheInstallLayoutNextToTheProgram)
{
    PKWScratchDir dir;
    ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("libexec/peekwell")));
    const QString bin = dir.path(QStringLiteral("bin"));
    const QString program =
        dir.write(QStringLiteral("libexec/peekwell/peekwell-pdf-page"), "#!/bin/sh\n");

    // Not executable: not taken. The build tree's is there (the tests are built with it).
    const QString configured = QString::fromUtf8(PEEKWELL_PDF_PAGE_PATH);
    const QString buildTree = QString::fromUtf8(PEEKWELL_PDF_PAGE_BUILD_PATH);
    const QString fallBack = PKWPdfPageLaunchPath(bin);
    // Either path will do, so the test passes whether or not a copy is installed at the configured
    // place.
    EXPECT_TRUE(fallBack == configured || fallBack == buildTree) << fallBack.toStdString();
    EXPECT_TRUE(QFileInfo(buildTree).isExecutable());

    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    EXPECT_EQ(PKWPdfPageLaunchPath(bin), program);
}

// The PDF module is looked for as the page program is: beside it in the install layout first,
// and a build tree's when none is installed; the one found answers for a PDF.
TEST(PdfModulePath, PrefersTheInstallLayoutNextToTheProgram)
{
    PKWScratchDir dir;
    ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("libexec/peekwell")));
    const QString bin = dir.path(QStringLiteral("bin"));

    // Asked while the scratch libexec directory is still empty, so the module has to come from
    // outside the scratch directory, which the third check confirms.
    const QString fallBack = PKWPdfModulePath(bin);
    EXPECT_TRUE(fallBack.endsWith(QStringLiteral("/peekwell-pdf.so"))) << fallBack.toStdString();
    EXPECT_TRUE(QFileInfo(fallBack).isFile()) << fallBack.toStdString();
    EXPECT_FALSE(fallBack.startsWith(dir.root())) << fallBack.toStdString();
    // Reading a real page shows that a module can be loaded and used, not just found: a box of 200
    // x 100 has to come back as those two numbers.
    const std::optional<PKWPDFDocument> document = PKWLoadPDFDocument(
        dir.write(QStringLiteral("page.pdf"), PKWMakeTestPDF({PKWTestPage("0 0 200 100")})));
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->firstPage);
    EXPECT_EQ(document->firstPage->mediaWidth, 200);
    EXPECT_EQ(document->firstPage->mediaHeight, 100);

    // An empty file is enough to be chosen: the lookup goes by the file being there, not by
    // whether it could be loaded.
    const QString module = dir.write(QStringLiteral("libexec/peekwell/peekwell-pdf.so"), "");
    EXPECT_EQ(PKWPdfModulePath(bin), module);
}

// Runs the build tree's page program as a process of its own for each case. Its arguments are, in
// order, the resolution, the greatest width, the greatest height and the PDF's path.
class PageProgramTest : public ::testing::Test {
protected:
    struct Result {
        QByteArray output;
        QByteArray errors;
        // Stays -1 when there is no normal exit to report, which no case expects, so a crash or a
        // timeout can't pass for a refusal.
        int exitCode = -1;
    };

    static Result run(const QStringList &arguments)
    {
        QProcess process;
        process.start(QString::fromUtf8(PEEKWELL_PDF_PAGE_BUILD_PATH), arguments);
        Result result;
        // Also false when the program could not be started. On a timeout, destroying the QProcess
        // on return kills the program, so none is left running.
        if (!process.waitForFinished(60000)) {
            ADD_FAILURE() << "the page program did not end";
            return result;
        }
        result.output = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        // An exit code means something only after a normal exit; a crash is turned into -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    PKWScratchDir dir;
};

// At 72 a point is one pixel, so the blue square of 100 points covers x 0 to 99 and the bottom 100
// rows: x 5 is inside it and x 105 beside it. At 36 everything halves and the edge is at 50.
// Turned by 90, the page is 792 x 612 and the square moves to the top left, which is why white is
// looked for below it at y 105.
TEST_F(PageProgramTest, RendersPageOneTurnedAtTheResolutionAsked)
{
    const QString letter = dir.write("letter.pdf", PKWMakeTestPDF({PKWTestPage()}));
    const QString turned =
        dir.write("turned.pdf", PKWMakeTestPDF({PKWTestPage("0 0 612 792", 90)}));
    const struct {
        QString path;
        QString resolution;
        QSize expected;
        QPoint blue;   // inside the square at the page's lower-left corner
        QPoint white;  // beside it
    } cases[] = {
        {letter, QStringLiteral("72"), {612, 792}, {5, 787}, {105, 787}},
        {letter, QStringLiteral("36"), {306, 396}, {3, 393}, {53, 393}},
        {turned, QStringLiteral("72"), {792, 612}, {5, 5}, {5, 105}},
    };
    for (const auto &c : cases) {
        // The limits exceed every size expected here, so the resolution alone decides the size.
        const Result result =
            run({c.resolution, QStringLiteral("1000"), QStringLiteral("1000"), c.path});
        EXPECT_EQ(result.exitCode, 0) << c.resolution.toStdString();
        const std::optional<QImage> page = PKWDecodePageImage(result.output, QSize(1000, 1000));
        ASSERT_TRUE(page) << c.resolution.toStdString();
        EXPECT_EQ(page->size(), c.expected);
        EXPECT_TRUE(PKWPixelIs(*page, c.blue.x(), c.blue.y(), Qt::blue));
        EXPECT_TRUE(PKWPixelIs(*page, c.white.x(), c.white.y(), Qt::white));
    }
}

// Exit code 0 comes with a page, 1 means the page could not be given and 2 that the arguments were
// refused. At 72 the letter page is 612 x 792, so a limit of 611 or 791 is one pixel too small:
// the page is refused, not shrunk to fit.
TEST_F(PageProgramTest, WritesNothingForWhatItCannotRenderAndPopplerStaysQuiet)
{
    const QString letter = dir.write("letter.pdf", PKWMakeTestPDF({PKWTestPage()}));
    // The first 200 bytes leave out the cross-reference table and the trailer, which come last in
    // the file.
    const QString cut = dir.write("cut.pdf", PKWMakeTestPDF({PKWTestPage()}).left(200));
    const QString text = dir.write("text.pdf", "This file only holds text.\n");
    const QString noPages = dir.write("nopages.pdf", PKWMakeTestPDF({}));
    const QString locked = PKWFixturePath("graphics/locked.pdf");
    // A JPEG that ends early: libjpeg complains on standard error of its own.
    const QString cutJpeg = dir.write("huge-jpeg.pdf", PKWMakeCutJpegPdf(64));
    const struct {
        QStringList arguments;
        int exitCode;
        const char *why;
    } cases[] = {
        {{"72", "611", "792", letter}, 1, "a page wider than allowed"},
        {{"72", "612", "791", letter}, 1, "a page taller than allowed"},
        {{"72", "1000", "1000", dir.path("missing.pdf")}, 1, "no file"},
        {{"72", "1000", "1000", text}, 1, "not a PDF"},
        {{"72", "1000", "1000", cut}, 1, "a damaged document"},
        {{"72", "1000", "1000", noPages}, 1, "no pages"},
        {{"72", "1000", "1000", locked}, 1, "locked by a password"},
        {{"72", "1000", "1000", cutJpeg}, 0, "a JPEG cut short"},
        {{"0", "1000", "1000", letter}, 2, "no resolution"},
        {{"72", "-5", "1000", letter}, 2, "a negative size"},
        {{"72", "1000", "1000"}, 2, "no file named"},
        {{"72dpi", "1000", "1000", letter}, 2, "not a number"},
    };
    for (const auto &c : cases) {
        const Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.why;
        EXPECT_EQ(result.output.isEmpty(), c.exitCode != 0) << c.why;
        // Poppler's complaints never reach standard error; only a usage line does.
        EXPECT_EQ(result.errors.isEmpty(), c.exitCode != 2)
            << c.why << ": " << result.errors.toStdString();
    }
}

}  // namespace
