// SPDX-License-Identifier: MIT
#include "text/RichDocumentContent.h"

#include "platform/BuildConfig.h"
#include "platform/Log.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"
#include "text/TextContent.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>

#include <sys/stat.h>

namespace {

// Checks how a rich document becomes text through an outside converter: the arguments the
// converter gets, where its output is cut, and what happens when it gives nothing. Each fixture
// test writes a document to a scratch directory and names a converter, either a test tool or a
// path with nothing there. It then asks for the content directly, or shows the document in a
// preview whose ports carry that converter. The content holds either text or a log format whose %@
// is replaced by the document's path. The closing tests cover which converter is chosen when the
// ports name none.
const char kUnreadableFormat[] = "Peekwell: textutil で読めませんでした: %@";

// GoogleTest builds a new fixture for each test, so files written by one test are not seen through
// another's dir. Previews are locals of the test bodies and are destroyed before dir.
class RichDocumentContentTest : public ::testing::Test {
protected:
    // A preview whose converter is the given one (a test tool, or a path that has none).
    static std::unique_ptr<PKWPreviewHarness> previewWithConverter(const QString &converter)
    {
        PKWPorts ports;
        ports.textutilPath = converter;
        return std::make_unique<PKWPreviewHarness>(ports);
    }

    // Without a plain text view this gives a null string, so a comparison with expected text fails
    // instead of dereferencing null.
    static QString shownText(const PKWPreviewHarness &preview)
    {
        auto *view = preview.installed<QPlainTextEdit>();
        return view ? view->toPlainText() : QString();
    }

    // No test writes a file of this name, so there is nothing at the path to run.
    QString noConverter() const { return dir.path(QStringLiteral("no-converter-here")); }

    PKWScratchDir dir;
};

TEST_F(RichDocumentContentTest, RunsTheConverterWithItsFiveArguments)
{
    const QString converter = PKWTestToolPath(QStringLiteral("fake-print-args"));
    // The leading dash, space, apostrophe and double quotes would show up in the output if the
    // path were split, unquoted or otherwise altered on its way to the converter.
    const QString path = dir.write(QStringLiteral("-odd name's \"doc\".rtf"), "{\\rtf1 x}");
    const QString arguments =
        QStringLiteral("<-convert>\n<txt>\n<-stdout>\n<-->\n<") + path + QStringLiteral(">\n");
    const PKWTextContent content = PKWRichDocumentContentForPath(path, converter);
    // The text is an optional, and an empty optional never equals a string, so this checks that
    // there is text as well as what it says.
    EXPECT_EQ(content.text, arguments);
    EXPECT_EQ(content.failureLogFormat, nullptr);

    // Shown, the preview runs the converter its ports name, under the document's name.
    auto preview = previewWithConverter(converter);
    // An assertion, because the window is dereferenced below.
    ASSERT_TRUE(preview->show(path, PKWKindRichDocument));
    EXPECT_EQ(shownText(*preview), arguments);
    EXPECT_EQ(preview->controller.window()->windowTitle(),
              QStringLiteral("-odd name's \"doc\".rtf"));
    EXPECT_TRUE(preview->log.lines.isEmpty());
}

TEST_F(RichDocumentContentTest, CutsTheConvertedTextAt65536UTF16Units)
{
    struct Case {
        const char *name;
        QString converted;
        QString shown;
    };
    const QString e = QString::fromUtf8("é");      // two bytes in UTF-8, one unit
    const QString smile = QString::fromUtf8("😀");  // four bytes, two units
    // In the row with a split pair, "z" and 32768 pairs make 65537 units, and a cut at 65536 would
    // keep half of the last pair; 1 + 2 x 32767 = 65535 units are shown instead. In the last row
    // the source is 1200000 bytes, and the capped output ends with a single byte of a three-byte
    // character. That byte has to be dropped before decoding, or the strict UTF-8 reading of the
    // whole would fail.
    const Case cases[] = {
        {"exactly 65536", e.repeated(65536), e.repeated(65536)},
        {"65537", e.repeated(65536) + QStringLiteral("z"), e.repeated(65536)},
        {"pairs", smile.repeated(32768) + QStringLiteral("z"), smile.repeated(32768)},
        // A pair the cut would split is left out whole.
        {"a pair across the cut", QStringLiteral("z") + smile.repeated(32768),
         QStringLiteral("z") + smile.repeated(32767)},
        // Past the runner's 1 MiB cap, which falls inside a character (1048576 = 3 x 349525 + 1).
        {"japanese past the runner's cap", QString::fromUtf8("あ").repeated(400000),
         QString::fromUtf8("あ").repeated(65536)},
    };
    const QString converter = PKWTestToolPath(QStringLiteral("fake-cat-fifth"));
    for (const Case &c : cases) {
        const QString path = dir.write(QStringLiteral("converted.html"), c.converted.toUtf8());
        const PKWTextContent content = PKWRichDocumentContentForPath(path, converter);
        // The lines below dereference the optional, so a row without text has to end the test
        // here.
        ASSERT_TRUE(content.text) << c.name;
        EXPECT_EQ(content.text->size(), c.shown.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps two strings of 65536 units out of the failure
        // message; the sizes above give the readable hint.
        EXPECT_TRUE(*content.text == c.shown) << c.name;
    }
}

TEST_F(RichDocumentContentTest, ShowsATextDocumentAsItStandsWhenTheConverterGivesNothing)
{
    struct Case {
        const char *name;
        QString converter;
        QByteArray source;
        QString shown;
    };
    const Case cases[] = {
        {"page.html", noConverter(), "<html><body><p>Hello</p></body></html>\n",
         QStringLiteral("<html><body><p>Hello</p></body></html>\n")},
        {"letter.rtf", PKWTestToolPath(QStringLiteral("fake-write-nothing")),
         "{\\rtf1\\ansi Hello}\n", QStringLiteral("{\\rtf1\\ansi Hello}\n")},
        // As it stands means as a text file reads: decoded, Shift JIS included.
        {"shift-jis.htm", noConverter(), "<p>\x93\xfa\x96\x7b\x8c\xea</p>\n",
         QString::fromUtf8("<p>日本語</p>\n")},
    };
    for (const Case &c : cases) {
        const QString path = dir.write(QString::fromUtf8(c.name), c.source);
        const PKWTextContent content = PKWRichDocumentContentForPath(path, c.converter);
        EXPECT_EQ(content.text, c.shown) << c.name;
        // Falling back to the source counts as success, so there is nothing to log.
        EXPECT_EQ(content.failureLogFormat, nullptr) << c.name;
    }
}

TEST_F(RichDocumentContentTest, ADocumentThatIsNotTextAnswersTheFailureAndNoText)
{
    // PKWDecodeText accepts zero bytes as text, so this document is refused only if the fallback
    // looks at more than whether the bytes decode.
    const QString binary = dir.write(QStringLiteral("old.doc"), QByteArray(4096, '\0'));
    struct Case {
        const char *name;
        QString converter;
        QString path;
    };
    const Case cases[] = {
        {"no converter", noConverter(), binary},
        {"a converter that gives nothing", PKWTestToolPath(QStringLiteral("fake-write-nothing")),
         binary},
        {"no document", PKWTestToolPath(QStringLiteral("fake-write-nothing")),
         dir.path(QStringLiteral("missing.rtf"))},
    };
    for (const Case &c : cases) {
        const PKWTextContent content = PKWRichDocumentContentForPath(c.path, c.converter);
        // No text is not the same as empty text: an optional holding an empty string would fail
        // here.
        EXPECT_EQ(content.text, std::nullopt) << c.name;
        // Compares the characters, as the two formats are separate arrays with their own
        // addresses; a null format fails the check without being read.
        EXPECT_STREQ(content.failureLogFormat, kUnreadableFormat) << c.name;
    }
}

TEST_F(RichDocumentContentTest, LogsADocumentItCannotReadAndLeavesTheWindowAlone)
{
    auto preview = previewWithConverter(noConverter());
    const QString doc = dir.write(QStringLiteral("old.doc"), QByteArray(4096, '\0'));
    EXPECT_FALSE(preview->show(doc, PKWKindRichDocument));
    EXPECT_EQ(preview->controller.window(), nullptr);
    // Comparing the whole list also proves that the failure is logged once, with the full path and
    // not just the file name.
    EXPECT_EQ(preview->log.lines,
              QStringList{QString::fromUtf8("Peekwell: textutil で読めませんでした: ") + doc});
}

TEST(TextutilLaunchPath, PrefersTheInstallLayoutNextToTheProgram)
{
    PKWScratchDir dir;
    ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("libexec/peekwell")));
    const QString bin = dir.path(QStringLiteral("bin"));
    const QString converter = dir.write(QStringLiteral("libexec/peekwell/textutil"), "#!/bin/sh\n");

    // Not executable: not taken.
    const QString configured = QString::fromUtf8(PEEKWELL_TEXTUTIL_PATH);
    const QString buildTree = QString::fromUtf8(PEEKWELL_TEXTUTIL_BUILD_PATH);
    const QString fallBack = PKWTextutilLaunchPath(bin);
    // Which of the two is chosen depends on the build and the machine, so either is accepted; the
    // file in the scratch directory is not.
    EXPECT_TRUE(fallBack == configured || fallBack == buildTree) << fallBack.toStdString();

    ASSERT_EQ(::chmod(QFile::encodeName(converter).constData(), 0755), 0);
    // The same argument now gives another answer, so the lookup has to check the disk on each call
    // and not remember its first result. The paths are compared as strings: one that still held
    // ".." would fail.
    EXPECT_EQ(PKWTextutilLaunchPath(bin), converter);
}

TEST(TextutilLaunchPath, IsThePreviewsConverterUnlessThePortsNameOne)
{
    // applicationDirPath needs a live application object, so the test program has to create one
    // before the tests run.
    EXPECT_EQ(PKWPreviewController().converterPath(),
              PKWTextutilLaunchPath(QCoreApplication::applicationDirPath()));
    PKWPorts ports;
    ports.textutilPath = QStringLiteral("/elsewhere/converter");
    // The path from the ports comes back unchanged, without a check that anything exists there.
    EXPECT_EQ(PKWPreviewController(ports).converterPath(), QStringLiteral("/elsewhere/converter"));
}

}  // namespace
