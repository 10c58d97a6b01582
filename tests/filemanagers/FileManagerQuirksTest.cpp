// SPDX-License-Identifier: MIT
// What the file managers' own widgets say, read without a session: Nemo's path bar with an
// icon-only root button next to a status bar's unlabelled toggles, and Thunar's status bar
// naming the one selected item in the views that expose no items.
#include "platform/linux/AtspiFileManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>

namespace {

TEST(NemoPathBar, IconOnlyRootButtonDeepestFirst)
{
    PKWScratchDir scratch;
    const QString root = QDir::cleanPath(scratch.root());
    const QString folder = root + QStringLiteral("/a b/t");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Nemo lists the deepest button first and the root button ("/") shows only a drive icon.
    QStringList labels = {QStringLiteral("t"), QStringLiteral("a b")};
    for (const QString &part : root.split(u'/', Qt::SkipEmptyParts)) {
        labels.insert(2, part);
    }
    labels.append(QString());
    const QString home = QStringLiteral("/nonexistent-home");
    EXPECT_EQ(PKWFolderFromPathBar(labels, 0, home), folder);
    EXPECT_EQ(PKWFolderFromPathBar(labels, 1, home), root + QStringLiteral("/a b"));
    // A status bar's run of unlabelled toggle buttons names no folder, not the root.
    EXPECT_EQ(PKWFolderFromPathBar({QString(), QString()}, 0, home), std::nullopt);
    EXPECT_EQ(PKWFolderFromPathBar({QString()}, 0, home), std::nullopt);
}

TEST(ThunarStatusBar, NamesTheOneSelectedItemOnly)
{
    const struct {
        const char *text;
        std::optional<QString> name;
    } cases[] = {
        {"\"plain.txt\"  |  2 bytes  |  plain text document", QStringLiteral("plain.txt")},
        {"\"a folder\"  |  folder", QStringLiteral("a folder")},
        {"\"quote\"d.txt\"  |  5 bytes  |  plain text document", QStringLiteral("quote\"d.txt")},
        {"\"both \"\\ mixed\"  |  5 bytes", QStringLiteral("both \"\\ mixed")},
        {"\"日本語の名前.txt\"  |  5 bytes", QString::fromUtf8("日本語の名前.txt")},
        {"\"broken link\"", QStringLiteral("broken link")},
        {"8 items selected (30 bytes)", std::nullopt},
        {"1 folder  |  3 files: 6 bytes  |  Free space: 61.3 GiB", std::nullopt},
        {"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"unterminated", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PKWSelectedNameFromStatusText(QString::fromUtf8(c.text)), c.name) << c.text;
    }
}

}  // namespace
