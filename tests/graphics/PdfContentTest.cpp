// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "graphics/PictureContent.h"
#include "graphics/PreviewView.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>

namespace {

// Written out here instead of taken from the reader, so a change of wording fails the tests. The
// first is for a file that can't be loaded, the second for a document that loads but has no pages.
const char kLoadFailureFormat[] = "Peekwell: PDFを読み込めませんでした: %@";
const char kNoPagesFormat[] = "Peekwell: PDFにページがありません: %@";

// The log line a format gives for path.
QString lineFor(const char *format, const QString &path)
{
    return PKWFormatLogLine(format, path);
}

// One harness serves a whole test, so what one call shows is still installed at the next.
// expectFailure relies on this to see that a failure leaves an earlier preview alone.
class PdfContentTest : public ::testing::Test {
protected:
    // The content size the reader answers for path, as the window rounds it, after checking the
    // content is a whole document: a document and no image.
    static QSize readSize(const QString &path)
    {
        const PKWPictureContent content = PKWPDFContentForPath(path);
        EXPECT_TRUE(content.succeeded()) << path.toStdString();
        EXPECT_FALSE(content.image) << path.toStdString();
        // The invalid size answered here makes the caller's comparison fail too, since no case
        // expects it.
        if (!content.pdfDocument) {
            ADD_FAILURE() << "no document for " << path.toStdString();
            return QSize();
        }
        // Rounds to the nearest pixel: a letter page's width of 463.6 becomes 464.
        return QSize(qRound(content.size.width), qRound(content.size.height));
    }

    // Writes the pages to a file and reads it through the overload above, so its checks of the
    // document apply here too.
    QSize readSize(const QList<PKWTestPage> &pages)
    {
        return readSize(dir.write(QStringLiteral("doc.pdf"), PKWMakeTestPDF(pages)));
    }

    // Shows path and answers the view installed, after checking it logged nothing.
    PKWPreviewView *shown(const QString &path)
    {
        EXPECT_TRUE(preview.show(path, PKWKindPDF)) << path.toStdString();
        EXPECT_TRUE(preview.log.lines.isEmpty()) << preview.log.lines.join('\n').toStdString();
        PKWPreviewView *view = preview.installed<PKWPreviewView>();
        if (!view || !view->pdfDocument()) {
            // The view is answered even when it is null or holds no document, so callers assert on
            // it before going on.
            ADD_FAILURE() << "no document installed for " << path.toStdString();
        }
        return view;
    }

    // A document that cannot be shown: the reader answers format and no picture; shown, it
    // logs that one line with the full path and leaves the window as it was.
    void expectFailure(const QString &path, const char *format, const std::string &what)
    {
        const PKWPictureContent content = PKWPDFContentForPath(path);
        EXPECT_FALSE(content.succeeded()) << what;
        // Compares the text, not the pointers, and a null format is reported as a failure instead
        // of crashing.
        EXPECT_STREQ(content.failureLogFormat, format) << what;
        EXPECT_FALSE(content.pdfDocument) << what;
        EXPECT_FALSE(content.image) << what;

        // Taken before the show, to compare with afterwards. The window may be null if nothing has
        // been shown yet; both sizes are then the same invalid QSize.
        const PKWPreviewWindow *window = preview.controller.window();
        const QWidget *viewBefore = preview.installed<PKWPreviewView>();
        const QSize windowBefore = window ? window->size() : QSize();
        EXPECT_FALSE(preview.show(path, PKWKindPDF)) << what;
        // The log holds the lines of the latest show only, so one line is expected however many
        // failures came before.
        EXPECT_EQ(preview.log.lines, QStringList{lineFor(format, path)}) << what;
        EXPECT_EQ(preview.controller.window(), window) << what;
        EXPECT_EQ(preview.installed<PKWPreviewView>(), viewBefore) << what;
        EXPECT_EQ(window ? window->size() : QSize(), windowBefore) << what;
    }

    PKWScratchDir dir;
    PKWPreviewHarness preview;
};

// A page is shrunk to fit but never enlarged: letter is scaled by 600 / 792, about 0.758, giving
// 463.6 x 600, while 300 x 200 stays as it is. A box without a usable size, through a zero width
// or a number too large, answers 760 x 600 instead of failing.
TEST_F(PdfContentTest, SizeFollowsTheMediaBox)
{
    const struct {
        PKWTestPage page;
        QSize expected;
        const char *why;
    } cases[] = {
        {PKWTestPage(), {464, 600}, "US Letter: about 463.6 x 600"},
        {PKWTestPage("0 0 300 200"), {300, 200}, "small page at scale 1"},
        {PKWTestPage("1000 1000 1300 1200"), {300, 200}, "the box's origin plays no part"},
        {PKWTestPage("0 0 612 792", 90), {464, 600}, "a sideways page keeps the unturned shape"},
        {PKWTestPage("0 0 612 792", 270), {464, 600}, "turned the other way"},
        {PKWTestPage("0 0 612 792", 0, "0 0 100 100"), {464, 600}, "the crop box plays no part"},
        {PKWTestPage("0 0 0 792"), {760, 600}, "a zero width"},
        {PKWTestPage("0 0 612 612 "), {600, 600}, "square"},
        {PKWTestPage("0 0 " + QByteArray(400, '9') + " 792"),
         {760, 600},
         "a width too large for a number"},
    };
    for (const auto &c : cases) {
        // The braces make a list of one page, which picks the overload that writes the file first.
        EXPECT_EQ(readSize({c.page}), c.expected) << c.why;
    }
    // Only the first page counts.
    EXPECT_EQ(readSize({PKWTestPage("0 0 300 200"), PKWTestPage()}), QSize(300, 200));
}

TEST_F(PdfContentTest, WindowIsTheFittedSize)
{
    const QString path = dir.write(QStringLiteral("doc.pdf"), PKWMakeTestPDF({PKWTestPage()}));
    ASSERT_TRUE(shown(path));
    // The window takes the rounded content size exactly, and its title is the file's name without
    // the directory.
    EXPECT_EQ(preview.controller.window()->size(), QSize(464, 600));
    EXPECT_EQ(preview.controller.window()->windowTitle(), QStringLiteral("doc.pdf"));
}

TEST_F(PdfContentTest, DocumentsThatCannotBeShownFail)
{
    // A window to leave untouched.
    ASSERT_TRUE(shown(dir.write("letter.pdf", PKWMakeTestPDF({PKWTestPage()}))));
    const QByteArray letter = PKWMakeTestPDF({PKWTestPage()});
    expectFailure(dir.write("text.pdf", "This file only holds text.\n"), kLoadFailureFormat,
                  "text");
    expectFailure(dir.write("empty.pdf", QByteArray()), kLoadFailureFormat, "empty");
    expectFailure(dir.path("missing.pdf"), kLoadFailureFormat, "missing");
    const QString fifo = dir.path("pipe.pdf");
    // Opening a FIFO for reading normally waits for a writer. With none here, a reader that simply
    // opened the path would hang instead of failing.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    expectFailure(fifo, kLoadFailureFormat, "a FIFO with no writer");
    // Nine bytes are just "%PDF-1.4" and its newline: the file starts like a PDF but holds no
    // objects.
    expectFailure(dir.write("header.pdf", letter.left(9)), kLoadFailureFormat, "only the header");
    // This file is well formed, with a catalog and an empty page tree, so it gets the other
    // message.
    expectFailure(dir.write("nopages.pdf", PKWMakeTestPDF({})), kNoPagesFormat, "no pages");
}

// Poppler hands out a locked document, and asking it for a page crashed: it is a failed load.
TEST_F(PdfContentTest, LockedDocumentIsAFailedLoad)
{
    // Nothing is shown first here, so the failure is compared with the harness's starting state.
    expectFailure(PKWFixturePath("graphics/locked.pdf"), kLoadFailureFormat, "needs a password");
}

// A letter page's size, not the 760 x 600 given for an unusable box, shows that the page itself
// was read.
TEST_F(PdfContentTest, DocumentWithOnlyAnOwnerPasswordOpens)
{
    // Restrictions without a password to open are not a lock.
    EXPECT_EQ(readSize(PKWFixturePath("graphics/owner-password-only.pdf")), QSize(464, 600));
}

// What Poppler can repair is not fixed here, so no outcome is demanded for a given cut. The test
// asks that the reader and the preview agree on it.
TEST_F(PdfContentTest, DamagedDocumentsNeverCrash)
{
    // Poppler repairs what it can: the reader either answers a page to draw or one of its two
    // failures, and the preview logs exactly when it fails.
    const QByteArray letter = PKWMakeTestPDF({PKWTestPage()});
    // From a file missing most of its content to one missing only its last few bytes.
    for (const double fraction : {0.3, 0.6, 0.9, 0.99}) {
        const QString path = dir.write("cut.pdf", letter.left(qsizetype(letter.size() * fraction)));
        const PKWPictureContent content = PKWPDFContentForPath(path);
        if (content.succeeded()) {
            ASSERT_TRUE(content.pdfDocument) << fraction;
            PKWPreviewView view;
            view.resize(qRound(content.size.width), qRound(content.size.height));
            view.setPDFDocument(content.pdfDocument);
            // No pixel is checked, as a repaired page may be drawn or stay white; the render only
            // has to end in time.
            PKWRenderWithPage(view);
        } else {
            // As string views the texts are compared; the bare pointers would compare addresses.
            EXPECT_TRUE(std::string_view(content.failureLogFormat) == kLoadFailureFormat ||
                        std::string_view(content.failureLogFormat) == kNoPagesFormat)
                << content.failureLogFormat;
        }
        const bool built = preview.show(path, PKWKindPDF);
        EXPECT_EQ(built, content.succeeded()) << fraction;
        if (built) {
            EXPECT_TRUE(preview.log.lines.isEmpty()) << fraction;
            PKWRenderWidget(*preview.installed<PKWPreviewView>());
        } else {
            EXPECT_EQ(preview.log.lines, QStringList{lineFor(content.failureLogFormat, path)})
                << fraction;
        }
    }
}

TEST_F(PdfContentTest, PopplerKeepsQuietOnStandardError)
{
    const QString text = dir.write("text.pdf", "not a PDF\n");
    const QString noPages = dir.write("nopages.pdf", PKWMakeTestPDF({}));
    const QString locked = PKWFixturePath("graphics/locked.pdf");
    // From here on, standard error goes to a file, so text that a library writes there directly is
    // caught too.
    PKWStandardErrorCapture capture;
    QStringList lines;
    for (const QString &path : {text, noPages, locked}) {
        EXPECT_FALSE(PKWPDFContentForPath(path).succeeded()) << path.toStdString();
        EXPECT_FALSE(preview.show(path, PKWKindPDF)) << path.toStdString();
        // Gathered after each show, because the next one starts the log afresh.
        lines += preview.log.lines;
    }
    const QByteArray written = capture.finish();
    EXPECT_TRUE(written.isEmpty()) << written.toStdString();
    // One line for each failed show reaches the log, though standard error stays empty.
    EXPECT_EQ(lines.size(), 3);
}

TEST_F(PdfContentTest, PresenterShowsPDFs)
{
    const QString path = dir.write("shown.pdf", PKWMakeTestPDF({PKWTestPage()}));
    // No kind is passed, unlike in preview.show, so the controller has to find out for itself that
    // this is a PDF.
    ASSERT_TRUE(PKWShowAndWait(preview.controller, path, /*keepingPlacement=*/false));
    EXPECT_TRUE(preview.installed<PKWPreviewView>());
    EXPECT_EQ(preview.controller.currentPath(), path);
}

}  // namespace
