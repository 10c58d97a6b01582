// SPDX-License-Identifier: MIT
// The desktop notice of a file the agent cannot preview: its text, once per file per few
// seconds, from Space and from the previewer requests, never for a file that previews, and
// nothing else changed by it.
#include "AgentFakes.h"
#include "agent/FailureNotice.h"

#include <gtest/gtest.h>
#include <QUrl>

namespace {

const PKWFrontApplication kFileManagerInFront{QStringLiteral("Thunar"), QStringLiteral("thunar"),
                                              /*isFileManager=*/true, 0};
const PKWKeyPress kSpace{.isSpace = true};

TEST(FailureNoticeText, TheNameThenTheReasonInEnglishAndJapanese)
{
    struct Case {
        const char *reason;
        const char *body;
    };
    const Case cases[] = {
        {"対応していない形式です",
         "a.xls: not a kind Peekwell can show  /  対応していない形式です"},
        {"テキストファイルを開けませんでした",
         "a.xls: the text file could not be opened  /  テキストファイルを開けませんでした"},
        {"画像を読み込めませんでした",
         "a.xls: the image could not be loaded  /  画像を読み込めませんでした"},
        {"PDFにページがありません", "a.xls: the PDF has no pages  /  PDFにページがありません"},
        // A reason without an English text is shown as the log line has it.
        {"何か別の理由", "a.xls: 何か別の理由"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWFailureNoticeBody(QStringLiteral("a.xls"), QString::fromUtf8(c.reason)),
                  QString::fromUtf8(c.body));
    }
}

TEST(FailureNoticeThrottle, OnePerFilePerQuietTime)
{
    struct Ask {
        const char *path;
        std::int64_t at;
        bool admitted;
    };
    const std::int64_t quiet = kPKWNoticeQuietMilliseconds;
    const Ask asks[] = {
        {"/a", 0, true},          {"/a", 1, false},
        {"/b", 2, true},                                // another file has its own quiet time
        {"/a", quiet - 1, false}, {"/a", quiet, true},  // a quiet time after the first
        {"/b", quiet + 1, false}, {"/b", quiet + 2, true},
        {"/a", quiet + 3, false},  // counted from the notice that went out, not the ask
    };
    PKWNoticeThrottle throttle;
    for (const Ask &ask : asks) {
        EXPECT_EQ(throttle.admit(QString::fromLatin1(ask.path), ask.at), ask.admitted)
            << ask.path << " at " << ask.at;
    }
}

class FailureNoticeTest : public ::testing::Test, protected PKWAgentRig {
protected:
    explicit FailureNoticeTest(const std::function<void(PKWPorts &)> &adjust = {})
        : PKWAgentRig(adjust)
    {
        frontApplication.front = kFileManagerInFront;
        text = dir.write("notes.txt", "hello");
        // Of no kind: neither a known extension nor text.
        unsupported = dir.write("data.bin", QByteArray("\0\1\2\3", 4));
    }
    ~FailureNoticeTest() override { settle(); }

    // Space on path, selected in the file manager, and what it started run to its end.
    void spaceOn(const QString &path)
    {
        fileManager.selection = path;
        ASSERT_EQ(send(kSpace), PKWKeyDecision::take);
        settle();
    }

    QStringList bodies() const
    {
        QStringList all;
        for (const PKWRecordingNotices::Notice &notice : notices.notices) {
            EXPECT_EQ(notice.summary, QStringLiteral("Peekwell"));
            all.append(notice.body);
        }
        return all;
    }

    PKWScratchDir dir;
    QString text;
    QString unsupported;
};

TEST_F(FailureNoticeTest, SpaceOnAFileOfNoKindTellsItOnceAndChangesNothingElse)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    const QString body =
        QString::fromUtf8("data.bin: not a kind Peekwell can show  /  対応していない形式です");
    spaceOn(unsupported);
    EXPECT_EQ(bodies(), QStringList({body}));
    EXPECT_FALSE(controller.previewVisible());
    EXPECT_EQ(controller.window(), nullptr);
    // The Space path passes such a file over without a line, as ever.
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();

    // Pressed again at once: its notice is still up, nothing new is said.
    spaceOn(unsupported);
    EXPECT_EQ(bodies().size(), 1);
    // Another such file is told.
    const QString other = dir.write("other.bin", QByteArray("\0\1", 2));
    spaceOn(other);
    EXPECT_EQ(bodies().size(), 2);
    EXPECT_TRUE(bodies().back().startsWith(QStringLiteral("other.bin: ")));
}

TEST_F(FailureNoticeTest, AFileThatPreviewsIsNeverTold)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    spaceOn(text);
    ASSERT_TRUE(controller.previewVisible());
    spaceOn(text);  // closes it
    EXPECT_FALSE(controller.previewVisible());
    EXPECT_TRUE(notices.notices.empty());
}

TEST_F(FailureNoticeTest, AReadThatFailsIsToldWithItsLogLinesWordsAndTheShownPreviewStays)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    const QString broken = dir.write("broken.png", "not a picture");
    spaceOn(broken);
    EXPECT_EQ(bodies(),
              QStringList({QString::fromUtf8(
                  "broken.png: the image could not be loaded  /  画像を読み込めませんでした")}));
    EXPECT_EQ(log.lines,
              QStringList({QString::fromUtf8("Peekwell: 画像を読み込めませんでした: ") + broken}));

    // With a preview shown, a previewer request for a file that cannot be shown leaves it.
    spaceOn(text);
    ASSERT_TRUE(controller.previewVisible());
    previewer.request(QUrl::fromLocalFile(unsupported).toString(), false, 0);
    settle();
    EXPECT_TRUE(controller.previewVisible());
    EXPECT_EQ(controller.currentPath(), text);
    EXPECT_EQ(bodies().size(), 2);
    EXPECT_TRUE(bodies().back().startsWith(QStringLiteral("data.bin: not a kind")));
    EXPECT_EQ(log.lines.back(),
              QString::fromUtf8("Peekwell: 対応していない形式です: ") + unsupported);
}

class FailureNoticeOffTest : public FailureNoticeTest {
protected:
    FailureNoticeOffTest()
        : FailureNoticeTest([](PKWPorts &ports) { ports.settings.showNotices = false; })
    {
    }
};

TEST_F(FailureNoticeOffTest, TurnedOffInTheSettingsNothingIsTold)
{
    ASSERT_EQ(agent->start(), std::nullopt);
    spaceOn(unsupported);
    spaceOn(dir.write("broken.png", "not a picture"));
    EXPECT_TRUE(notices.notices.empty());
    EXPECT_EQ(log.lines.size(), 1);  // the failed read's line, as ever
}

}  // namespace
