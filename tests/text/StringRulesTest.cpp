// SPDX-License-Identifier: MIT
#include "text/StringRules.h"

#include <gtest/gtest.h>

namespace {

TEST(StringRules, ReplaceAllMakesOnePassLeftToRightWithoutOverlap)
{
    struct Case {
        const char *string, *target, *replacement;
        const char *result;
        qsizetype count;
    };
    const Case cases[] = {
        {"a.b.c", ".", "--", "a--b--c", 2},
        {"", "x", "y", "", 0},
        {"abc", "", "y", "abc", 0},  // an empty target matches nothing
        {"abc", "abcd", "y", "abc", 0},
        {"abc", "abc", "", "", 1},
        // Without overlap, from the left: "aaa" holds one "aa", and the third "a" stays.
        {"aaaa", "aa", "b", "bb", 2},
        {"aaa", "aa", "b", "ba", 1},
        // Replacements are not searched again in the same pass.
        {"aa", "a", "aa", "aaaa", 2},
        {"\n\n\n\n\n", "\n\n\n", "\n\n", "\n\n\n\n", 1},
        {"\n\n\n\n\n\n", "\n\n\n", "\n\n", "\n\n\n\n", 2},
        // Nor does text made by joining a replacement and its neighbour count.
        {"<<a>>", "<a>", "a", "<a>", 1},
        // Plain case-sensitive comparison.
        {"Ab ab AB", "ab", "x", "Ab x AB", 1},
    };
    for (const Case &c : cases) {
        QString string = QString::fromUtf8(c.string);
        EXPECT_EQ(
            PKWReplaceAll(string, QString::fromUtf8(c.target), QString::fromUtf8(c.replacement)),
            c.count)
            << c.string << " / " << c.target;
        EXPECT_EQ(string, QString::fromUtf8(c.result)) << c.string << " / " << c.target;
    }
}

TEST(StringRules, ReplaceAllCountsUTF16UnitsLikeTheRestOfTheProgram)
{
    // A character outside the BMP is two units; replacing it leaves its neighbours whole.
    QString string = QString::fromUtf8("x\xf0\x9f\x98\x80y\xf0\x9f\x98\x80");
    EXPECT_EQ(PKWReplaceAll(string, QString::fromUtf8("\xf0\x9f\x98\x80"), "-"), 2);
    EXPECT_EQ(string, QStringLiteral("x-y-"));
}

}  // namespace
