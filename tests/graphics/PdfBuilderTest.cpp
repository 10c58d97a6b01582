// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "graphics/PreviewView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>

namespace {

// Builds PDF windows through the application delegate and checks the size, title, installed view
// and log lines that result. Test files come from PKWMakeTestPDF or from stored fixtures, and the
// helpers split the outcomes in two: builtSize() expects a window and a silent log,
// expectFailure() expects one log line and an unchanged window. A log line is one of these
// prefixes followed directly by the path. The recording log gathers lines over several builds, so
// a check on one build has to clear it first.
const QString kLoadFailure = QStringLiteral("Peekwell: PDFを読み込めませんでした: ");
const QString kNoPages = QStringLiteral("Peekwell: PDFにページがありません: ");

class PdfBuilderTest : public ::testing::Test {
protected:
    PdfBuilderTest() : delegate(portsWithRecordingLog()) {}

    PKWPorts portsWithRecordingLog()
    {
        PKWPorts ports;
        ports.log = &log;
        return ports;
    }

    // Null before the first window exists, and also when the content view is of another class,
    // because qobject_cast then answers null.
    PKWPreviewView *installedView() const
    {
        return delegate.window() ? qobject_cast<PKWPreviewView *>(delegate.window()->contentView())
                                 : nullptr;
    }

    // Builds the file and answers the size given to the window.
    QSize builtSize(const QString &path)
    {
        log.lines.clear();
        EXPECT_TRUE(delegate.buildPDFWindowForPath(path, QStringLiteral("doc.pdf")));
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
        PKWPreviewView *view = installedView();
        // ADD_FAILURE is used because an ASSERT cannot stand in a function that returns a value.
        // The invalid QSize() then fails the caller's comparison too.
        if (!view || !view->pdfDocument()) {
            ADD_FAILURE() << "no document installed for " << path.toStdString();
            return QSize();
        }
        return delegate.window()->size();
    }

    QSize builtSize(const QList<PKWTestPage> &pages)
    {
        return builtSize(dir.write(QStringLiteral("doc.pdf"), PKWMakeTestPDF(pages)));
    }

    // Takes the view pointer and window size before the build and compares them afterwards. With
    // no window yet, both sides are null and QSize(), so it also checks that a failed build
    // creates none.
    void expectFailure(const QString &path, const QString &line, const std::string &what)
    {
        log.lines.clear();
        const QWidget *viewBefore = installedView();
        const QSize windowBefore = delegate.window() ? delegate.window()->size() : QSize();
        EXPECT_FALSE(delegate.buildPDFWindowForPath(path, QStringLiteral("x.pdf"))) << what;
        EXPECT_EQ(log.lines, QStringList{line + path}) << what;
        EXPECT_EQ(installedView(), viewBefore) << what;
        EXPECT_EQ(delegate.window() ? delegate.window()->size() : QSize(), windowBefore) << what;
    }

    // The log must stay above the delegate: members are constructed in this order and destroyed in
    // reverse, and the delegate's ports hold the log's address.
    PKWRecordingLog log;
    PKWScratchDir dir;
    PKWAppDelegate delegate;
};

TEST_F(PdfBuilderTest, WindowFollowsTheMediaBox)
{
    const struct {
        PKWTestPage page;
        // The size is the first page's media box, shrunk to fit but never enlarged, then rounded.
        // For 612 x 792 the height decides: 600 / 792 is about 0.758, and 612 times that is 463.6,
        // so 464.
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
    // One delegate serves all the cases, so a size left over from the case before would show up as
    // a mismatch.
    for (const auto &c : cases) {
        EXPECT_EQ(builtSize({c.page}), c.expected) << c.why;
    }
    // Only the first page counts.
    EXPECT_EQ(builtSize({PKWTestPage("0 0 300 200"), PKWTestPage()}), QSize(300, 200));
}

TEST_F(PdfBuilderTest, WindowIsTheFittedSize)
{
    builtSize({PKWTestPage()});
    EXPECT_EQ(delegate.window()->size(), QSize(464, 600));
    EXPECT_EQ(delegate.window()->windowTitle(), QStringLiteral("doc.pdf"));
}

TEST_F(PdfBuilderTest, DocumentsThatCannotBeShownFail)
{
    builtSize({PKWTestPage()});  // a window to leave untouched
    const QByteArray letter = PKWMakeTestPDF({PKWTestPage()});
    expectFailure(dir.write("text.pdf", "This file only holds text.\n"), kLoadFailure, "text");
    expectFailure(dir.write("empty.pdf", QByteArray()), kLoadFailure, "empty");
    expectFailure(dir.path("missing.pdf"), kLoadFailure, "missing");
    const QString fifo = dir.path("pipe.pdf");
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // here. The ASSERT matters because without the FIFO this would only repeat the missing-file
    // case.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    expectFailure(fifo, kLoadFailure, "a FIFO with no writer");
    // Nine bytes are exactly "%PDF-1.4" and its newline.
    expectFailure(dir.write("header.pdf", letter.left(9)), kLoadFailure, "only the header");
    // This file is well formed, with an empty /Kids and a /Count of 0, so it loads and fails only
    // at the page check, with the other message.
    expectFailure(dir.write("nopages.pdf", PKWMakeTestPDF({})), kNoPages, "no pages");
}

// Poppler hands out a locked document, and asking it for a page crashed: it is a failed load.
TEST_F(PdfBuilderTest, LockedDocumentIsAFailedLoad)
{
    expectFailure(PKWFixturePath("graphics/locked.pdf"), kLoadFailure, "needs a password");
}

TEST_F(PdfBuilderTest, DocumentWithOnlyAnOwnerPasswordOpens)
{
    // Restrictions without a password to open are not a lock.
    EXPECT_EQ(builtSize(PKWFixturePath("graphics/owner-password-only.pdf")), QSize(464, 600));
}

TEST_F(PdfBuilderTest, DamagedDocumentsNeverCrash)
{
    // Poppler repairs what it can: the builder either shows a page or logs one line.
    const QByteArray letter = PKWMakeTestPDF({PKWTestPage()});
    // A PDF keeps its cross-reference table and trailer at the end, so even the smallest cut
    // damages what a reader looks for first.
    for (const double fraction : {0.3, 0.6, 0.9, 0.99}) {
        const QString path = dir.write("cut.pdf", letter.left(qsizetype(letter.size() * fraction)));
        log.lines.clear();
        const bool built = delegate.buildPDFWindowForPath(path, QStringLiteral("cut.pdf"));
        if (built) {
            EXPECT_TRUE(log.lines.isEmpty()) << fraction;
            // The paint makes the view use the repaired document. Its pixels are not compared,
            // since the cut may have taken the page's content.
            PKWRenderWidget(*installedView());
        } else {
            // An ASSERT, because the next check reads lines[0].
            ASSERT_EQ(log.lines.size(), 1) << fraction;
            EXPECT_TRUE(log.lines[0] == kLoadFailure + path || log.lines[0] == kNoPages + path)
                << log.lines[0].toStdString();
        }
    }
}

TEST_F(PdfBuilderTest, PopplerKeepsQuietOnStandardError)
{
    PKWStandardErrorCapture capture;
    EXPECT_FALSE(delegate.buildPDFWindowForPath(dir.write("text.pdf", "not a PDF\n"),
                                                QStringLiteral("text.pdf")));
    EXPECT_FALSE(delegate.buildPDFWindowForPath(dir.write("nopages.pdf", PKWMakeTestPDF({})),
                                                QStringLiteral("nopages.pdf")));
    EXPECT_FALSE(delegate.buildPDFWindowForPath(PKWFixturePath("graphics/locked.pdf"),
                                                QStringLiteral("locked.pdf")));
    const QByteArray written = capture.finish();
    EXPECT_TRUE(written.isEmpty()) << written.toStdString();
    // The log is not cleared in this test, so it holds one line for each of the three failed
    // builds: the failures are reported there and not on standard error.
    EXPECT_EQ(log.lines.size(), 3);
}

TEST_F(PdfBuilderTest, PresenterShowsPDFs)
{
    const QString path = dir.write("shown.pdf", PKWMakeTestPDF({PKWTestPage()}));
    // Only the path is passed, so the delegate itself has to find its way to the PDF view.
    ASSERT_TRUE(delegate.showPreviewForPath(path, /*keepingPlacement=*/false));
    EXPECT_TRUE(installedView());
    EXPECT_EQ(delegate.currentPath(), path);
}

}  // namespace
