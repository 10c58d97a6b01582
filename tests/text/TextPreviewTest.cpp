// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"
#include "text/TextDecoding.h"
#include "text/TextWindow.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QPlainTextEdit>

#include <sys/stat.h>

namespace {

// Checks the text decoders, the sizing rule and the finished text window. The first two tests call
// the free functions directly. The others use the TextPreview fixture: a test writes a file into a
// scratch directory or passes a string, has the delegate build a window, then reads the text,
// title and size back from it. The delegate logs into the fixture's recording log, so a test can
// also tell whether a failure was reported.
TEST(TextDecoding, StrictUTF8ThenShiftJIS)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> text;
    };
    const QString nihongo = QString::fromUtf8("日本語");
    // The zero-byte row gives its length because a QByteArray made from a bare literal ends at the
    // first NUL. The empty row expects a value holding an empty string, which differs from
    // nullopt, the answer for undecodable bytes.
    const Case cases[] = {
        {"ascii", "plain", QStringLiteral("plain")},
        {"utf-8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", nihongo},
        {"shift jis", "\x93\xfa\x96\x7b\x8c\xea", nihongo},
        // Valid in both: UTF-8 is tried first.
        {"utf-8 that is also shift jis", "\xc2\xa0", QString(QChar(0xa0))},
        {"neither", "\x80\xff\xfe", std::nullopt},
        // A UTF-8 character cut after two bytes often reads as a Shift JIS kanji...
        {"utf-8 cut after two bytes", "ab\xe6\x97", QString::fromUtf8("ab\xe8\xad\x8c")},
        // ...while one cut after its lead byte leaves a Shift JIS lead byte with no trail.
        {"utf-8 cut after one byte", "ab\xe6", std::nullopt},
        {"empty", "", QString()},
        {"zero bytes are text", QByteArray("a\0b", 3), QString::fromLatin1("a\0b", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWDecodeText(c.bytes), c.text) << c.name;
    }
    // Shift JIS alone is strict too: a lead byte with no trail byte fails.
    EXPECT_EQ(PKWDecodeShiftJIS("\x93"), std::nullopt);
    // These two bytes are a kanji in Shift JIS, but 0x93 is a continuation byte in UTF-8 and
    // cannot start a character.
    EXPECT_EQ(PKWDecodeUTF8("\x93\xfa"), std::nullopt);
    EXPECT_EQ(PKWDecodeUTF8("\xc0\xaf"), std::nullopt);      // overlong "/"
    EXPECT_EQ(PKWDecodeUTF8("\xed\xa0\x80"), std::nullopt);  // a lone surrogate
}

TEST(TextWindow, SizeBounds)
{
    struct Case {
        double w, h;
        float width, height;
    };
    // The rows add 40 to the width and 85 to the height, then clamp to 300..380 by 120..600. So
    // 300 x 300 gives 340 x 385, while 100 x 400 gives 140 x 485, widened to 300 x 485.
    const Case cases[] = {
        {0, 0, 300, 120},        {260, 35, 300, 120},  {260.5, 35.5, 300.5f, 120.5f},
        {300, 300, 340, 385},    {340, 515, 380, 600}, {340.25, 515.25, 380, 600},
        {2000, 10000, 380, 600}, {100, 400, 300, 485},
    };
    for (const Case &c : cases) {
        const PKWSize size = PKWTextWindowSizeForMeasuredSize(c.w, c.h);
        EXPECT_FLOAT_EQ(size.width, c.width) << c.w;
        EXPECT_FLOAT_EQ(size.height, c.height) << c.h;
    }
}

class TextPreview : public ::testing::Test {
protected:
    TextPreview() : delegate(portsWithRecordingLog()) {}

    PKWPorts portsWithRecordingLog()
    {
        PKWPorts ports;
        ports.log = &log;
        return ports;
    }

    // Null when there is no window or its content is not a plain text edit; shownText() then gives
    // an empty string.
    QPlainTextEdit *textView() const
    {
        return delegate.window() ? qobject_cast<QPlainTextEdit *>(delegate.window()->contentView())
                                 : nullptr;
    }
    QString shownText() const { return textView() ? textView()->toPlainText() : QString(); }
    // Needs a window, so call it only after a build that succeeded.
    QSize contentSize() const { return delegate.window()->size(); }

    // Must stay declared before delegate: the delegate's constructor argument carries this log's
    // address, and members are built in declaration order and destroyed in reverse.
    PKWRecordingLog log;
    PKWScratchDir dir;
    PKWAppDelegate delegate;
};

TEST_F(TextPreview, ShowsDecodedTextInTheFixedPitchFont)
{
    const QString path = dir.write("a.txt", "int main() {}\n\x93\xfa\x96\x7b\x8c\xea\n");
    ASSERT_TRUE(delegate.buildTextWindowForPath(path, "a.txt"));
    EXPECT_EQ(shownText(), QString::fromUtf8("int main() {}\n日本語\n"));
    EXPECT_EQ(delegate.window()->windowTitle(), QStringLiteral("a.txt"));
    EXPECT_TRUE(textView()->isReadOnly());
    // QFontInfo describes the font actually matched, where QFont would only repeat what was
    // requested.
    EXPECT_TRUE(QFontInfo(textView()->font()).fixedPitch());
    EXPECT_EQ(textView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(textView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(TextPreview, EmptyAndNullTextGiveTheSmallestWindow)
{
    ASSERT_TRUE(delegate.buildTextWindowForPath(dir.write("empty.txt", ""), "empty.txt"));
    EXPECT_EQ(shownText(), QString());
    EXPECT_EQ(contentSize(), QSize(300, 120));
    // A missing string still builds a window, and the new title shows that this second build took
    // effect.
    ASSERT_TRUE(delegate.buildTextWindowWithString(std::nullopt, "null"));
    EXPECT_EQ(contentSize(), QSize(300, 120));
    EXPECT_EQ(delegate.window()->windowTitle(), QStringLiteral("null"));
}

TEST_F(TextPreview, LongAndTallTextsHitTheBounds)
{
    ASSERT_TRUE(delegate.buildTextWindowWithString(QString(500, QLatin1Char('x')), "wide"));
    EXPECT_EQ(contentSize().width(), 380);
    // At 200 lines, under 3 pixels a line is enough to pass the 515 at which the height reaches
    // its limit.
    ASSERT_TRUE(delegate.buildTextWindowWithString(QStringLiteral("line\n").repeated(200), "tall"));
    EXPECT_EQ(contentSize().height(), 600);
}

TEST_F(TextPreview, ReadsAtMost64KiBWithNoMarkOfTheCut)
{
    const QByteArray exact(65536, 'a');
    ASSERT_TRUE(delegate.buildTextWindowForPath(dir.write("exact.txt", exact), "exact.txt"));
    EXPECT_EQ(shownText().size(), 65536);
    ASSERT_TRUE(delegate.buildTextWindowForPath(dir.write("long.txt", exact + "tail"), "long.txt"));
    // Comparing the whole string shows both that the tail is gone and that no ellipsis or notice
    // was added.
    EXPECT_EQ(shownText(), QString::fromLatin1(exact));
}

TEST_F(TextPreview, UTF8CutAtTheCapFallsToShiftJISOrThePlaceholder)
{
    // "あ" (e3 81 82) across the 65536 boundary. Cut after two bytes, e3 81 reads as one
    // Shift JIS kanji; cut after one, the lone lead byte e3 fails both decodings.
    QByteArray twoBytesIn(65534, 'a');
    // 65534 + 2 = 65536, so e3 81 is read and 82 is dropped.
    twoBytesIn.append("\xe3\x81\x82");
    ASSERT_TRUE(delegate.buildTextWindowForPath(dir.write("cut2.txt", twoBytesIn), "cut2.txt"));
    EXPECT_EQ(shownText(), QString(65534, QLatin1Char('a')) + QString::fromUtf8("\xe7\xb8\xba"));

    QByteArray oneByteIn(65535, 'a');
    oneByteIn.append("\xe3\x81\x82");
    ASSERT_TRUE(delegate.buildTextWindowForPath(dir.write("cut1.txt", oneByteIn), "cut1.txt"));
    // One undecodable byte at the end replaces all 65535 readable letters with the placeholder,
    // yet the build still succeeds.
    EXPECT_EQ(shownText(), PKWTextPlaceholder());
    EXPECT_EQ(delegate.window()->windowTitle(), QStringLiteral("cut1.txt"));
}

TEST_F(TextPreview, UndecodableBytesShowThePlaceholder)
{
    ASSERT_TRUE(delegate.buildTextWindowForPath(dir.write("bad.txt", "\x80\xff\xfe"), "bad.txt"));
    // Spelled out instead of calling PKWTextPlaceholder(), so a change of wording fails here.
    EXPECT_EQ(shownText(), QString::fromUtf8("(could not read this file as text  /  "
                                             "テキストとして読み込めませんでした)"));
}

TEST_F(TextPreview, WhatCannotBeOpenedLogsAndLeavesTheWindowAlone)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.path("x.txt")).constData(), 0700), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("fifo.txt")).constData(), 0600), 0);
    // /dev/null can be opened and reads as empty, so it must be refused for not being a regular
    // file.
    const QStringList paths = {dir.path("missing.txt"), dir.path("x.txt"), dir.path("fifo.txt"),
                               QStringLiteral("/dev/null")};
    for (const QString &path : paths) {
        // Cleared for each path, so the comparison below demands exactly one line per failure.
        log.lines.clear();
        EXPECT_FALSE(delegate.buildTextWindowForPath(path, "title")) << path.toStdString();
        EXPECT_EQ(log.lines,
                  QStringList(QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ") +
                              path));
        EXPECT_EQ(delegate.window(), nullptr);
    }
}

}  // namespace
