// SPDX-License-Identifier: MIT
#include "text/RichDocumentPreview.h"

#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "platform/BuildConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QPlainTextEdit>

#include <sys/stat.h>

namespace {

// Checks the converter's text as the application delegate shows it, from the call that builds the
// window down to the text view inside it. Each test hands a delegate its converter and a recording
// log through the ports, writes a document to a scratch directory and asks for a window. It then
// reads back the view's text, the title and the logged lines. A build that fails returns false,
// logs the document's path and makes no window. The last test stands apart from the fixture and
// covers where the converter is looked for.
class RichDocumentPreview : public ::testing::Test {
protected:
    // A delegate whose converter is the test tool of that name (or a path that has none).
    std::unique_ptr<PKWAppDelegate> delegateWithConverter(const QString &converter)
    {
        PKWPorts ports;
        // The ports hold a plain pointer to the fixture's log, so the log has to outlive the
        // delegate. It does, because the delegates are locals of the test bodies and go before the
        // fixture's members.
        ports.log = &log;
        ports.textutilPath = converter;
        return std::make_unique<PKWAppDelegate>(ports);
    }

    static QString shownText(const PKWAppDelegate &delegate)
    {
        // Both a missing window and a content view of another class end as null here, and the
        // caller then gets an empty string.
        auto *view = delegate.window()
                         ? qobject_cast<QPlainTextEdit *>(delegate.window()->contentView())
                         : nullptr;
        return view ? view->toPlainText() : QString();
    }

    PKWRecordingLog log;
    PKWScratchDir dir;
};

}  // namespace

TEST_F(RichDocumentPreview, RunsTheConverterWithItsFiveArguments)
{
    auto delegate = delegateWithConverter(PKWTestToolPath(QStringLiteral("fake-print-args")));
    const QString path = dir.write(QStringLiteral("-odd name's \"doc\".rtf"), "{\\rtf1 x}");
    ASSERT_TRUE(delegate->buildTextutilWindowForPath(path, QStringLiteral("shown title")));
    EXPECT_EQ(shownText(*delegate), QStringLiteral("<-convert>\n<txt>\n<-stdout>\n<-->\n<") + path +
                                        QStringLiteral(">\n"));
    // The title is the one passed in by the caller; it is not derived from the path, whose file
    // name differs.
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("shown title"));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(RichDocumentPreview, CutsTheConvertedTextAt65536UTF16Units)
{
    struct Case {
        const char *name;
        QString converted;
        QString shown;
    };
    const QString e = QString::fromUtf8("é");      // two bytes in UTF-8, one unit
    const QString smile = QString::fromUtf8("😀");  // four bytes, two units
    const Case cases[] = {
        {"exactly 65536", e.repeated(65536), e.repeated(65536)},
        {"65537", e.repeated(65536) + QStringLiteral("z"), e.repeated(65536)},
        {"pairs", smile.repeated(32768) + QStringLiteral("z"), smile.repeated(32768)},
    };
    // One delegate serves all rows, so each build has to replace the text of the one before. The
    // first two rows expect the same text; the third differs and would fail on a view that kept
    // the old one.
    auto delegate = delegateWithConverter(PKWTestToolPath(QStringLiteral("fake-cat-fifth")));
    for (const Case &c : cases) {
        const QString path = dir.write(QStringLiteral("converted.html"), c.converted.toUtf8());
        ASSERT_TRUE(delegate->buildTextutilWindowForPath(path, QStringLiteral("t"))) << c.name;
        const QString shown = shownText(*delegate);
        // The sizes are compared first because a wrong cut then shows as two numbers; the
        // comparison of the texts below reports just true or false.
        EXPECT_EQ(shown.size(), c.shown.size()) << c.name;
        EXPECT_TRUE(shown == c.shown) << c.name;
    }
}

TEST_F(RichDocumentPreview, ShowsATextDocumentAsItStandsWhenTheConverterGivesNothing)
{
    const QString html =
        dir.write(QStringLiteral("page.html"), "<html><body><p>Hello</p></body></html>\n");
    const QString rtf = dir.write(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi Hello}\n");
    struct Case {
        QString converter;
        QString path;
        QString source;
    };
    const Case cases[] = {
        {dir.path(QStringLiteral("no-converter-here")), html,
         QStringLiteral("<html><body><p>Hello</p></body></html>\n")},
        {PKWTestToolPath(QStringLiteral("fake-write-nothing")), rtf,
         QStringLiteral("{\\rtf1\\ansi Hello}\n")},
    };
    for (const Case &c : cases) {
        // The converter is fixed when the delegate is made, so each row needs a delegate of its
        // own.
        auto delegate = delegateWithConverter(c.converter);
        ASSERT_TRUE(delegate->buildTextutilWindowForPath(c.path, QStringLiteral("t")));
        EXPECT_EQ(shownText(*delegate), c.source);
    }
    // All rows write to the fixture's one log, so a single check after the loop covers them:
    // showing the source in place of converted text is not reported as a failure.
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(RichDocumentPreview, LogsADocumentItCannotReadAndLeavesTheWindowAlone)
{
    auto delegate = delegateWithConverter(dir.path(QStringLiteral("no-converter-here")));
    const QString doc = dir.write(QStringLiteral("old.doc"), QByteArray(4096, '\0'));
    EXPECT_FALSE(delegate->buildTextutilWindowForPath(doc, QStringLiteral("old.doc")));
    // This delegate has shown nothing before, so a null window means that the failed build did not
    // leave an empty one behind.
    EXPECT_EQ(delegate->window(), nullptr);
    EXPECT_EQ(log.lines,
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
    // Either fallback will do, as the choice between them depends on the build and the machine.
    // What matters is that the file without execute permission was passed over.
    EXPECT_TRUE(fallBack == configured || fallBack == buildTree) << fallBack.toStdString();

    // Nothing but the permission changes between the two calls, so the different answer below can
    // come only from the execute bit.
    ASSERT_EQ(::chmod(QFile::encodeName(converter).constData(), 0755), 0);
    EXPECT_EQ(PKWTextutilLaunchPath(bin), converter);
}
