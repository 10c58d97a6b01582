// SPDX-License-Identifier: MIT
#include "platform/Log.h"
#include "preview/TextView.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"
#include "text/TextContent.h"
#include "text/TextDecoding.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPlainTextEdit>

#include <sys/stat.h>

namespace {

const QString kOpenFailure = QString::fromUtf8("Peekwell: テキストファイルを開けませんでした: ");

TEST(TextDecoding, StrictUTF8ThenShiftJIS)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> text;
    };
    const QString nihongo = QString::fromUtf8("日本語");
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
    // Bytes cut at a limit lose only the character the cut left incomplete.
    const Case cutCases[] = {
        {"utf-8 cut after two bytes", "ab\xe6\x97", QStringLiteral("ab")},
        {"utf-8 cut after one byte", "ab\xe6", QStringLiteral("ab")},
        {"utf-8 four-byte character cut after three", "a\xf0\x9f\x98", QStringLiteral("a")},
        {"utf-8 complete at the end", "ab\xe6\x97\xa5", QString::fromUtf8("ab日")},
        {"bytes valid in neither stay so", "\x80\xff\xfe", std::nullopt},
        {"shift jis cut after its lead", "\x93\xfa\x96", QString::fromUtf8("日")},
        // The last byte is in the lead range but trails "俣" (96 93): read from the start.
        {"shift jis trail byte that looks like a lead", "\x96\x93", QString(QChar(0x4fe3))},
    };
    for (const Case &c : cutCases) {
        EXPECT_EQ(PKWDecodeCutText(c.bytes), c.text) << c.name;
    }
    // Shift JIS alone is strict too: a lead byte with no trail byte fails.
    EXPECT_EQ(PKWDecodeShiftJIS("\x93"), std::nullopt);
    EXPECT_EQ(PKWDecodeUTF8("\x93\xfa"), std::nullopt);
    EXPECT_EQ(PKWDecodeUTF8("\xc0\xaf"), std::nullopt);      // overlong "/"
    EXPECT_EQ(PKWDecodeUTF8("\xed\xa0\x80"), std::nullopt);  // a lone surrogate
}

// Real sentences: EUC-JP's kana are valid Shift JIS too (as half-width katakana), so the first
// two are read as Shift JIS by a strict decoder and must still come out as EUC-JP.
TEST(TextDecoding, EUCJPAndUTF16WithAByteOrderMarkAfterShiftJIS)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> text;
    };
    // The literals hold zero bytes: their whole size counts.
    const auto raw = [](const auto &literal) { return QByteArray(literal, sizeof literal - 1); };
    const Case cases[] = {
        {"euc-jp hiragana, also valid shift jis",
         "\xa4\xa2\xa4\xea\xa4\xac\xa4\xc8\xa4\xa6\xa4\xb4\xa4\xb6\xa4\xa4\xa4\xde\xa4\xb9",
         QString::fromUtf8("ありがとうございます")},
        {"euc-jp katakana, also valid shift jis", "\xa5\xab\xa5\xbf\xa5\xab\xa5\xca",
         QString::fromUtf8("カタカナ")},
        {"euc-jp sentence with kanji and punctuation",
         "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\xa1\xa2\xc0\xa4\xb3\xa6\xa1\xa3",
         QString::fromUtf8("こんにちは、世界。")},
        {"euc-jp mixed with ascii",
         "Readme: \xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\xa5\xd5"
         "\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xc7\xa4\xb9\xa1\xa3\n",
         QString::fromUtf8("Readme: 日本語のテキストファイルです。\n")},
        // Shift JIS is kept where its reading is the likelier one: half-width katakana beside
        // full-width text (not EUC-JP at all), and bytes that are half-width katakana in EUC-JP
        // (8E xx) but kanji in Shift JIS.
        {"shift jis half-width katakana among kanji", "\xb6\xc0\xb6\xc5\x93\xfa\x96\x7b",
         QString::fromUtf8("ｶﾀｶﾅ日本")},
        {"kanji in shift jis, half-width katakana in euc-jp", "\x8e\xb6\x8e\xc0",
         QString::fromUtf8("叱実")},
        // The price of the rule: pairs of half-width katakana alone, which are also EUC-JP
        // kanji, read as EUC-JP.
        {"half-width katakana alone", "\xb6\xc0\xb6\xc5", QString::fromUtf8("鏡凝")},
        {"utf-16le with its mark",
         raw("\xff\xfe\xe5\x65\x2c\x67\x9e\x8a\x20\x00\x74\x00\x65\x00\x78\x00\x74\x00"),
         QString::fromUtf8("日本語 text")},
        {"utf-16be with its mark",
         raw("\xfe\xff\x65\xe5\x67\x2c\x8a\x9e\x00\x20\x00\x74\x00\x65\x00\x78\x00\x74"),
         QString::fromUtf8("日本語 text")},
        {"utf-16 surrogate pair", raw("\xff\xfe\x3d\xd8\x00\xde"), QString::fromUtf8("😀")},
        {"utf-16 lone surrogate", raw("\xff\xfe\x3d\xd8"), std::nullopt},
        {"utf-16 odd length", raw("\xff\xfe\x41\x00\x42"), std::nullopt},
        {"utf-16 without a mark", raw("A\0\xff\0"), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWDecodeText(c.bytes), c.text) << c.name;
    }
    const Case cutCases[] = {
        {"euc-jp cut after a lead byte", "\xa4\xa2\xa4\xea\xa4", QString::fromUtf8("あり")},
        {"euc-jp three-byte character cut", "\xa4\xa2\x8f\xb0", QString::fromUtf8("あ")},
        {"utf-16le cut inside a unit", raw("\xff\xfe\x41\x00\x42"), QStringLiteral("A")},
        {"utf-16le cut inside a pair", raw("\xff\xfe\x41\x00\x3d\xd8\x00"), QStringLiteral("A")},
        {"utf-16be cut inside a pair", raw("\xfe\xff\x00\x41\xd8\x3d"), QStringLiteral("A")},
    };
    for (const Case &c : cutCases) {
        EXPECT_EQ(PKWDecodeCutText(c.bytes), c.text) << c.name;
    }
    EXPECT_EQ(PKWLengthWithoutCutEUCJP("a\xa4\xa2\x8f\xb0\xa1"), 6);
    EXPECT_EQ(PKWLengthWithoutCutEUCJP("a\xa4\xa2\x8f\xb0"), 3);
    EXPECT_EQ(PKWLengthWithoutCutEUCJP("a\x8e"), 1);
}

TEST(TextWindow, SizeBounds)
{
    struct Case {
        double w, h;
        float width, height;
    };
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

QSize windowSize(PKWSize size)
{
    return QSize(qRound(size.width), qRound(size.height));
}

class TextContentTest : public ::testing::Test {
protected:
    QPlainTextEdit *textView() const { return preview.installed<QPlainTextEdit>(); }
    QString shownText() const { return textView() ? textView()->toPlainText() : QString(); }

    PKWScratchDir dir;
    PKWPreviewHarness preview;
};

// The measure is of the text in the preview font; a side the font decides is not checked (0).
TEST_F(TextContentTest, TextsGetTheirWindowSizeWithinTheBounds)
{
    struct Case {
        const char *name;
        QString text;
        float width, height;
    };
    const Case cases[] = {
        {"null", QString(), 300, 120},
        {"empty", QStringLiteral(""), 300, 120},
        {"wide", QString(500, QLatin1Char('x')), 380, 0},
        {"tall", QStringLiteral("line\n").repeated(200), 300, 600},
    };
    for (const Case &c : cases) {
        const PKWSize size = PKWTextWindowSizeForText(c.text);
        if (c.width != 0) {
            EXPECT_FLOAT_EQ(size.width, c.width) << c.name;
        }
        if (c.height != 0) {
            EXPECT_FLOAT_EQ(size.height, c.height) << c.name;
        }
        // A file of that text gives the window that size.
        if (!c.text.isNull()) {
            const QString path = dir.write(QString::fromLatin1(c.name), c.text.toUtf8());
            ASSERT_TRUE(preview.show(path, PKWKindText)) << c.name;
            EXPECT_EQ(preview.controller.window()->size(), windowSize(size)) << c.name;
        }
    }
}

// The size stops measuring lines once a bound is passed; whatever the text, it must be the size
// the whole text's unwrapped measure gives, at every setting of the bounds.
TEST(TextWindowSizeTest, IsTheWholeTextsMeasureKeptWithinTheBounds)
{
    QString source;
    for (int line = 0; source.size() < 65536; ++line) {
        source += QString(line % 5 * 4, QLatin1Char(' ')) +
                  QStringLiteral("value_%1 = f(%2);").arg(line).arg(line * 7 % 1000) +
                  (line % 9 == 0 ? QStringLiteral("  // a comment that runs past the width")
                                 : QString()) +
                  u'\n';
    }
    const QString shortLines = QStringLiteral("ab\n").repeated(3000);
    const struct {
        const char *name;
        QString text;
    } texts[] = {
        {"source, 64 KiB", source},
        {"short lines only", shortLines},
        {"few lines, the last one long", QStringLiteral("a\n").repeated(9) + QString(400, u'w')},
        {"a long line after many short ones", shortLines + QString(400, u'w') + u'\n' + shortLines},
        {"a middling line after many short ones",
         shortLines + QStringLiteral("a line of middling width") + u'\n' + shortLines},
        {"Japanese lines (fallback font)",
         QString::fromUtf8("日本語の文章です\n").repeated(60) + QStringLiteral("ascii\n")},
        {"Japanese line after many short ones", shortLines + QString::fromUtf8("漢字かな交じり")},
        {"tabs", QStringLiteral("\tx\n").repeated(500) + QStringLiteral("\t\t\t\t\tfar\n")},
        {"ends in newlines", QStringLiteral("line\n").repeated(20) + QStringLiteral("\n\n")},
        {"carriage returns", QStringLiteral("dos line\r\n").repeated(700)},
        {"right to left", QString::fromUtf8("שלום עולם\n").repeated(300) + QStringLiteral("x")},
        {"line separators", QStringLiteral("a\u2028b\n").repeated(100)},
        {"one empty line after another", QStringLiteral("\n").repeated(1000)},
    };
    PKWSettings wide;
    wide.textWindowMaximumWidth = 1200;
    wide.textWindowMaximumHeight = 1000;
    PKWSettings narrow;
    narrow.textWindowMaximumWidth = 0;  // below the minimum: the minimum
    narrow.textWindowMaximumHeight = 0;
    PKWSettings largeFont;
    largeFont.textFontPointSize = 20;
    for (const PKWSettings &settings : {PKWSettings(), wide, narrow, largeFont}) {
        const QFontMetricsF metrics(PKWTextPreviewFont(settings.textFontPointSize));
        for (const auto &[name, text] : texts) {
            const QSizeF whole = metrics.size(Qt::TextExpandTabs, text);
            const PKWSize expected =
                PKWTextWindowSizeForMeasuredSize(whole.width(), whole.height(), settings);
            const PKWSize size = PKWTextWindowSizeForText(text, settings);
            EXPECT_FLOAT_EQ(size.width, expected.width)
                << name << ", maximum " << settings.textWindowMaximumWidth;
            EXPECT_FLOAT_EQ(size.height, expected.height)
                << name << ", maximum " << settings.textWindowMaximumHeight;
        }
    }
}

TEST_F(TextContentTest, ReadsAtMost64KiBAndDropsTheCharacterCutThere)
{
    // "あ" (e3 81 82) across the 65536 boundary, cut after one or two of its bytes: the cut
    // character is left out, the text before it shown.
    const QByteArray exact(65536, 'a');
    const QByteArray twoBytesIn = QByteArray(65534, 'a') + "\xe3\x81\x82";
    const QByteArray oneByteIn = QByteArray(65535, 'a') + "\xe3\x81\x82";
    // Japanese throughout, the 65536th byte at each offset inside a character (after an ASCII
    // prefix of 0, 1 or 2 bytes the boundary falls after 1, 0 and 2 of its bytes).
    const QString a = QString::fromUtf8("あ");
    const QByteArray japanese = a.repeated(30000).toUtf8();
    const auto japaneseCut = [&](int prefix) {
        return QString(prefix, QLatin1Char('p')) + a.repeated((65536 - prefix) / 3);
    };
    // Shift JIS "日" (93 fa) across the boundary after an ASCII byte.
    const QByteArray shiftJIS = "p" + QByteArray("\x93\xfa").repeated(40000);
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"shift jis", "int main() {}\n\x93\xfa\x96\x7b\x8c\xea\n",
         QString::fromUtf8("int main() {}\n日本語\n")},
        {"empty", "", QString()},
        {"exactly 64 KiB", exact, QString::fromLatin1(exact)},
        {"longer", exact + "tail", QString::fromLatin1(exact)},
        {"utf-8 cut after two bytes", twoBytesIn, QString(65534, QLatin1Char('a'))},
        {"utf-8 cut after one byte", oneByteIn, QString(65535, QLatin1Char('a'))},
        {"japanese, cut after one byte", japanese, japaneseCut(0)},
        {"japanese, cut between characters", "p" + japanese, japaneseCut(1)},
        {"japanese, cut after two bytes", "pp" + japanese, japaneseCut(2)},
        {"shift jis cut after its lead byte", shiftJIS,
         QStringLiteral("p") + QString::fromUtf8("日").repeated(32767)},
        {"undecodable", "\x80\xff\xfe", PKWTextPlaceholder()},
        // Not cut (shorter than the read): an incomplete end is invalid as ever.
        {"a short file ending in a lead byte", "ab\xe6", PKWTextPlaceholder()},
    };
    for (const Case &c : cases) {
        const PKWTextContent content =
            PKWTextContentForPath(dir.write(QString::fromLatin1(c.name) + ".txt", c.bytes));
        ASSERT_TRUE(content.text) << c.name;
        EXPECT_EQ(content.text->size(), c.text.size()) << c.name;
        EXPECT_TRUE(*content.text == c.text) << c.name;
        EXPECT_EQ(content.failureLogFormat, nullptr) << c.name;
    }
}

TEST(TextPlaceholder, SaysSoInBothLanguages)
{
    EXPECT_EQ(PKWTextPlaceholder(), QString::fromUtf8("(could not read this file as text  /  "
                                                      "テキストとして読み込めませんでした)"));
}

TEST_F(TextContentTest, ShowsTextInAReadOnlyWrappedViewInTheFixedPitchFont)
{
    const QString path = dir.write("a.txt", "int main() {}\n\x93\xfa\x96\x7b\x8c\xea\n");
    ASSERT_TRUE(preview.show(path, PKWKindText));
    ASSERT_NE(textView(), nullptr);
    EXPECT_EQ(shownText(), QString::fromUtf8("int main() {}\n日本語\n"));
    EXPECT_EQ(preview.controller.window()->windowTitle(), QStringLiteral("a.txt"));
    EXPECT_TRUE(textView()->isReadOnly());
    EXPECT_TRUE(QFontInfo(textView()->font()).fixedPitch());
    EXPECT_EQ(textView()->font().pointSizeF(), 12);
    EXPECT_EQ(textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(textView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(textView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(preview.log.lines.isEmpty());
}

// Undecodable bytes are content (the placeholder), never a failed preview.
TEST_F(TextContentTest, ThePlaceholderIsShownInAWindowOfItsOwn)
{
    const QString path = dir.write("binary.txt", "\x80\xff\xfe");
    ASSERT_TRUE(preview.show(path, PKWKindText));
    EXPECT_EQ(shownText(), PKWTextPlaceholder());
    EXPECT_EQ(preview.controller.window()->windowTitle(), QStringLiteral("binary.txt"));
    EXPECT_TRUE(preview.log.lines.isEmpty());
}

class TextContentFailureTest : public TextContentTest {
protected:
    TextContentFailureTest()
    {
        EXPECT_EQ(::mkdir(QFile::encodeName(dir.path("x.txt")).constData(), 0700), 0);
        EXPECT_EQ(::mkfifo(QFile::encodeName(dir.path("fifo.txt")).constData(), 0600), 0);
        paths = {dir.path("missing.txt"), dir.path("x.txt"), dir.path("fifo.txt"),
                 QStringLiteral("/dev/null")};
    }
    QStringList paths;
};

TEST_F(TextContentFailureTest, WhatCannotBeOpenedAnswersTheFailureAndNoText)
{
    for (const QString &path : paths) {
        const PKWTextContent content = PKWTextContentForPath(path);
        EXPECT_EQ(content.text, std::nullopt) << path.toStdString();
        ASSERT_NE(content.failureLogFormat, nullptr) << path.toStdString();
        EXPECT_EQ(PKWFormatLogLine(content.failureLogFormat, path), kOpenFailure + path);
    }
}

TEST_F(TextContentFailureTest, WhatCannotBeOpenedLogsAndLeavesTheWindowAlone)
{
    // No window yet: none is made.
    for (const QString &path : paths) {
        EXPECT_FALSE(preview.show(path, PKWKindText)) << path.toStdString();
        EXPECT_EQ(preview.log.lines, QStringList(kOpenFailure + path));
        EXPECT_EQ(preview.controller.window(), nullptr);
    }
    // A window: it keeps its view, text and title.
    ASSERT_TRUE(preview.show(dir.write("shown.txt", "kept"), PKWKindText));
    const QPlainTextEdit *viewBefore = textView();
    for (const QString &path : paths) {
        EXPECT_FALSE(preview.show(path, PKWKindText)) << path.toStdString();
        EXPECT_EQ(preview.log.lines, QStringList(kOpenFailure + path));
        EXPECT_EQ(textView(), viewBefore);
        EXPECT_EQ(shownText(), QStringLiteral("kept"));
        EXPECT_EQ(preview.controller.window()->windowTitle(), QStringLiteral("shown.txt"));
    }
}

}  // namespace
