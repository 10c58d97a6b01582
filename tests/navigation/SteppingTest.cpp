// SPDX-License-Identifier: MIT
#include "navigation/Stepping.h"

#include "navigation/FileOrder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>

#include <algorithm>

namespace {

TEST(CompareFilenamesTest, CaseFoldedWithNumbersByValue)
{
    struct Case {
        const char *first;
        const char *second;
        int order;
    };
    const Case cases[] = {
        {"img2.png", "img10.png", -1},
        {"a.txt", "B.txt", -1},
        {"B.txt", "a.txt", 1},
        {"file009", "file9", -1},  // equal values, then the exact text decides
        {"a", "a1", -1},
        {"x10y2", "x10y10", -1},
        {"1000", "999", 1},
        {"img007.png", "img7.png", -1},
        {"Report.txt", "report.txt", -1},  // equal but for case: exact text, "R" < "r"
        {"same.txt", "same.txt", 0},
        {"", "a", -1},
        {"\xc3\x84pfel.txt", "\xc3\xa4pfel.txt", -1},  // Ä and ä fold together
        {"\xc3\xa4pfel.txt", "b.txt", 1},
        {"99999999999999999999999.txt", "100000000000000000000000.txt", -1},  // past 64 bits
    };
    for (const Case &c : cases) {
        const QString first = QString::fromUtf8(c.first);
        const QString second = QString::fromUtf8(c.second);
        EXPECT_EQ(PKWCompareFilenames(first, second), c.order) << c.first << " vs " << c.second;
        EXPECT_EQ(PKWCompareFilenames(second, first), -c.order) << c.second << " vs " << c.first;
    }
}

// A sort is only stable across runs when the order is total: no two different names compare
// equal, and the order is transitive over names that mix case, digits and leading zeros.
TEST(CompareFilenamesTest, IsATotalOrder)
{
    const QStringList names = {"a",     "A",    "a1",    "a01",   "A1",    "a10",    "a2", "a.txt",
                               "A.txt", "a0",   "a00",   "b",     "B",     "1",      "01", "001",
                               "10",    "9",    "_x",    "a b",   "a-b",   "ab",     "aB", "Ab",
                               "x2y10", "x2y9", "x02y9", "x.TXT", "x.txt", "x1.txt", "",   "0",
                               "00a",   "0a",   "a1b",   "a1B"};
    for (const QString &a : names) {
        for (const QString &b : names) {
            const int ab = PKWCompareFilenames(a, b);
            ASSERT_EQ(ab, -PKWCompareFilenames(b, a)) << a.toStdString() << "," << b.toStdString();
            ASSERT_EQ(ab == 0, a == b) << a.toStdString() << "," << b.toStdString();
            for (const QString &c : names) {
                if (ab < 0 && PKWCompareFilenames(b, c) < 0) {
                    ASSERT_LT(PKWCompareFilenames(a, c), 0)
                        << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
                }
            }
        }
    }
}

TEST(PathComponentsTest, FolderAndJoin)
{
    EXPECT_EQ(PKWDeletingLastPathComponent("/a/b.txt"), "/a");
    EXPECT_EQ(PKWDeletingLastPathComponent("/a/Notes.rtfd/"), "/a");
    EXPECT_EQ(PKWDeletingLastPathComponent("/b.txt"), "/");
    EXPECT_EQ(PKWDeletingLastPathComponent("b.txt"), "");
    EXPECT_EQ(PKWAppendingPathComponent("/a", "b.txt"), "/a/b.txt");
    EXPECT_EQ(PKWAppendingPathComponent("/", "b.txt"), "/b.txt");
}

TEST(PreviewableSiblingsTest, ListHoldsPreviewableNamesInOrder)
{
    const PKWScratchDir dir;
    dir.write(".hidden.txt", "text");
    dir.write(".gitignore", "text");  // a dot name, whatever its extension
    dir.write("img10.png", "text");
    dir.write("img2.png", "text");
    dir.write("B.txt", "text");
    dir.write("a.txt", "text");
    dir.write("data.unknownext", "text");
    dir.write("README", "text");  // text by its content, but no known extension
    dir.write("LOUD.TXT", "text");
    ASSERT_TRUE(QDir(dir.root()).mkdir("Notes.rtfd"));  // a package folder, listed like a file
    dir.write("trailing.", "text");
    const QString r = dir.root() + u'/';
    const QStringList expected{r + "a.txt",     r + "B.txt",    r + "img2.png",
                               r + "img10.png", r + "LOUD.TXT", r + "Notes.rtfd"};
    EXPECT_EQ(PKWPreviewableSiblingsInFolder(dir.root()), expected);
    EXPECT_EQ(PKWPreviewableSiblingsInFolder(dir.path("no-such-folder")), QStringList{});
}

}  // namespace
