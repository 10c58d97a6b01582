// SPDX-License-Identifier: MIT
// The one switch from a file's kind to its reader and its view.
#include "graphics/FittedSize.h"
#include "graphics/PreviewView.h"
#include "graphics/TestFiles.h"
#include "preview/PreviewContent.h"
#include "preview/TextView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>

namespace {

// Checks PKWPreviewContentForPath from both sides, through two tables of cases run over one shared
// set of scratch files. The first test pairs files with kinds whose reader can show them, and
// checks the view's class, its content and size, and that nothing was logged. The second pairs
// files with kinds whose reader must fail, and expects no content and exactly one log line. The
// kind is passed in by each case, so how a kind is detected plays no part here.
QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the fill is what makes the encoded picture the
    // same on each run.
    image.fill(colour);
    return image;
}

// GoogleTest builds a new fixture for each test, so both tests start with freshly written files
// and an empty log.
class PreviewContentTest : public ::testing::Test {
protected:
    PreviewContentTest()
    {
        picture = dir.write("dot.png", PKWEncodeImage(filled(16, 16, Qt::red), "png"));
        letter = dir.write("letter.pdf", PKWMakeTestPDF({PKWTestPage()}));
        // An empty page list, unlike the letter above: the failure test needs a PDF that has
        // nothing to draw.
        noPages = dir.write("nopages.pdf", PKWMakeTestPDF({}));
        notes = dir.write("notes.txt", "hello\n");
        readme = dir.write("README", "plain words\n");
        page = dir.write("page.html", "<p>Hello</p>\n");
        // NUL bytes rather than words, so that the rich document reader has no plain text to fall
        // back on when its converter is missing.
        binaryDoc = dir.write("old.doc", QByteArray(4096, '\0'));
        package = PKWFixturePath("office/letter.docx");
    }

    PKWRecordingLog log;
    PKWScratchDir dir;
    QString picture, letter, noPages, notes, readme, page, binaryDoc, package;
};

TEST_F(PreviewContentTest, EachKindGetsItsReaderAndItsView)
{
    // The converter prints its arguments: a rich document shown through it cannot pass for the
    // document read as plain text.
    const QString converter = PKWTestToolPath(QStringLiteral("fake-print-args"));
    // Picture and Page share one view class and differ in which of its two contents is set; Text
    // is a different widget class.
    enum Shows { Picture, Page, Text };
    struct Case {
        const char *name;
        QString path;
        PKWPreviewKind kind;
        Shows shows;
        QSize pictureSize;  // for a picture view: its size, the content size rounded
        QString textStart;  // for a text view: how its text begins
    };
    const Case cases[] = {
        // A 16 x 16 dot gets the smallest window; the letter page is fitted to 600 high.
        {"image", picture, PKWKindImage, Picture, {200, 150}, {}},
        {"pdf", letter, PKWKindPDF, Page, {464, 600}, {}},
        {"text", notes, PKWKindText, Text, {}, QStringLiteral("hello\n")},
        {"rich document",
         page,
         PKWKindRichDocument,
         Text,
         {},
         QStringLiteral("<-convert>\n<txt>\n<-stdout>\n<-->\n<") + page + QStringLiteral(">\n")},
        {"office package",
         package,
         PKWKindOfficeZip,
         Text,
         {},
         QStringLiteral("Quarterly letter\nColumns: left\tright")},
        // No kind is read as text.
        {"no kind", readme, PKWKindNone, Text, {}, QStringLiteral("plain words\n")},
    };
    for (const Case &c : cases) {
        log.lines.clear();
        std::optional<PKWPreviewContent> content =
            PKWPreviewContentForPath(c.path, c.kind, converter, log);
        ASSERT_TRUE(content) << c.name;
        ASSERT_TRUE(content->view) << c.name;
        EXPECT_TRUE(log.lines.isEmpty()) << c.name << ": " << log.lines.join('\n').toStdString();
        // qobject_cast gives null for a widget of another class, so both casts are tried here and
        // the branch for the expected view asserts the one it needs.
        auto *pictureView = qobject_cast<PKWPreviewView *>(content->view.get());
        auto *textView = qobject_cast<QPlainTextEdit *>(content->view.get());
        switch (c.shows) {
            case Picture:
            case Page: {
                ASSERT_TRUE(pictureView) << c.name;
                // Together with the next check this demands exactly one of the two contents: an
                // image without a document for Picture, the reverse for Page.
                EXPECT_EQ(pictureView->image().has_value(), c.shows == Picture) << c.name;
                EXPECT_EQ(pictureView->pdfDocument().has_value(), c.shows == Page) << c.name;
                // Rounded because fitting rarely gives whole numbers: a 612 x 792 page brought to
                // 600 high is 612 * 600 / 792 = 463.6 wide, which is compared as 464.
                EXPECT_EQ(QSize(qRound(content->size.width), qRound(content->size.height)),
                          c.pictureSize)
                    << c.name;
                EXPECT_EQ(pictureView->size(), c.pictureSize) << c.name;
                break;
            }
            case Text: {
                ASSERT_TRUE(textView) << c.name;
                const QString shown = textView->toPlainText();
                // Only the beginning is compared, so text after it goes unchecked; a new text case
                // needs a textStart that is not empty, since an empty one matches anything.
                EXPECT_TRUE(shown.startsWith(c.textStart))
                    << c.name << ": " << shown.left(80).toStdString();
                EXPECT_TRUE(textView->isReadOnly()) << c.name;
                // The expected size is worked out from the text the view really holds, so a window
                // measured from other text, such as a rich document's raw source, would differ.
                const PKWSize expected = PKWTextWindowSizeForText(shown);
                EXPECT_FLOAT_EQ(content->size.width, expected.width) << c.name;
                EXPECT_FLOAT_EQ(content->size.height, expected.height) << c.name;
                break;
            }
        }
    }
}

TEST_F(PreviewContentTest, AFileTheKindsReaderCannotShowLogsItsOneLine)
{
    // No converter: a rich document that is not text has nothing to show.
    const QString converter = dir.path(QStringLiteral("no-converter-here"));
    // A name holding a line feed cannot split the line: the path goes in escaped.
    const QString brokenName = dir.path(QStringLiteral("line\nbreak.txt"));
    // QString::replace changes the string in place, so the copy keeps brokenName intact as the
    // path to open. The one line feed becomes two characters, a backslash and an n.
    QString escapedName = brokenName;
    escapedName.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    struct Case {
        const char *name;
        QString path;
        PKWPreviewKind kind;
        QString line;
    };
    const Case cases[] = {
        // The kind decides the reader, whatever the file holds.
        {"text read as an image", notes, PKWKindImage,
         QString::fromUtf8("Peekwell: 画像を読み込めませんでした: ") + notes},
        {"text read as a pdf", notes, PKWKindPDF,
         QString::fromUtf8("Peekwell: PDFを読み込めませんでした: ") + notes},
        {"a pdf without pages", noPages, PKWKindPDF,
         QString::fromUtf8("Peekwell: PDFにページがありません: ") + noPages},
        {"text read as an office package", notes, PKWKindOfficeZip,
         QString::fromUtf8("Peekwell: 本文を取り出せませんでした: ") + notes},
        {"an unreadable rich document", binaryDoc, PKWKindRichDocument,
         QString::fromUtf8("Peekwell: textutil で読めませんでした: ") + binaryDoc},
        {"a missing text file", dir.path("missing.txt"), PKWKindText,
         QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ") +
             dir.path("missing.txt")},
        {"a missing file of no kind", dir.path("missing"), PKWKindNone,
         QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ") + dir.path("missing")},
        {"a line feed in the name", brokenName, PKWKindText,
         QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ") + escapedName},
    };
    for (const Case &c : cases) {
        // The log is shared by all the cases, so without this the lines of earlier cases would
        // fail the exact comparison below.
        log.lines.clear();
        EXPECT_FALSE(PKWPreviewContentForPath(c.path, c.kind, converter, log)) << c.name;
        // Comparing the whole list catches a missing line, a wrong one and a second one alike.
        EXPECT_EQ(log.lines, QStringList{c.line}) << c.name;
    }
}

}  // namespace
