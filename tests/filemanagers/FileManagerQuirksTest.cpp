// SPDX-License-Identifier: MIT
// What the file managers' own widgets say, read without a session: Nemo's path bar with an
// icon-only root button next to a status bar's unlabelled toggles, Thunar's status bar naming
// the one selected item in the views that expose no items, and Dolphin's location bar, whose
// first button names a place.
#include "platform/linux/AtspiFileManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>

namespace {

// The second argument counts from the deepest button: with labels t, a b, ..., index 0 answers the
// whole folder and index 1 its parent.
TEST(NemoPathBar, IconOnlyRootButtonDeepestFirst)
{
    PKWScratchDir scratch;
    // The expected paths are made by appending to this string and compared as text, so a trailing
    // or doubled slash must be gone first.
    const QString root = QDir::cleanPath(scratch.root());
    const QString folder = root + QStringLiteral("/a b/t");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Nemo lists the deepest button first and the root button ("/") shows only a drive icon.
    QStringList labels = {QStringLiteral("t"), QStringLiteral("a b")};
    // Inserting at index 2 pushes the earlier parts back, which reverses them: a root of /tmp/x
    // gives t, a b, tmp after the first part and t, a b, x, tmp after the second.
    for (const QString &part : root.split(u'/', Qt::SkipEmptyParts)) {
        labels.insert(2, part);
    }
    labels.append(QString());
    // No expected path starts with this home, so a right answer has to come from the labels up to
    // the root.
    const QString home = QStringLiteral("/nonexistent-home");
    EXPECT_EQ(PKWFolderFromPathBar(labels, 0, home), folder);
    EXPECT_EQ(PKWFolderFromPathBar(labels, 1, home), root + QStringLiteral("/a b"));
    // A status bar's run of unlabelled toggle buttons names no folder, not the root.
    EXPECT_EQ(PKWFolderFromPathBar({QString(), QString()}, 0, home), std::nullopt);
    // A single empty label could be a lone root button or a lone toggle; the answer is no folder
    // rather than "/".
    EXPECT_EQ(PKWFolderFromPathBar({QString()}, 0, home), std::nullopt);
}

// The name runs from the opening quote to the quote that closes the field, not to the next quote:
// "quote"d.txt"  |  5 bytes must give quote"d.txt, where stopping at the second quote would give
// only quote.
TEST(ThunarStatusBar, NamesTheOneSelectedItemOnly)
{
    const struct {
        const char *text;
        // std::nullopt means that no name was read. An empty pair of quotes belongs here too, and
        // must not give an empty name.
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

// Of the six bookmarks two remain. An entry needs a file: address and a title directly under its
// bookmark element, so remote:/ and trash:/ drop out, as do the one without a title and the one
// whose title sits inside info.
TEST(KdePlaces, LocalPlacesOnlyWithTheirTitles)
{
    // The text starts right after the opening parenthesis because an XML declaration must be the
    // very first thing in a document; a line break before it would make the parse fail.
    const QByteArray xbel = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xbel>
<xbel xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
 <info><metadata owner="http://www.kde.org"><title>not a place</title></metadata></info>
 <bookmark href="file:///home/u">
  <title>Home</title>
  <info><metadata owner="http://www.kde.org"><ID>1/0</ID></metadata></info>
 </bookmark>
 <bookmark href="remote:/"><title>Network</title></bookmark>
 <bookmark href="trash:/"><title>Trash</title></bookmark>
 <bookmark href="file:///srv/a%20b/"><title>Shared &amp; more</title></bookmark>
 <bookmark href="file:///no/title"></bookmark>
 <bookmark href="file:///x"><info><title>nested, not the bookmark's</title></info></bookmark>
</xbel>)";
    const std::vector<PKWPlace> places = PKWLocalPlacesFromXbel(xbel);
    // The lines below index both entries, so a wrong count has to end the test here.
    ASSERT_EQ(places.size(), 2U);
    EXPECT_EQ(places[0].name, QStringLiteral("Home"));
    EXPECT_EQ(places[0].path, QStringLiteral("/home/u"));
    EXPECT_EQ(places[1].name, QStringLiteral("Shared & more"));
    EXPECT_EQ(places[1].path, QStringLiteral("/srv/a b"));
    // Input cut off inside a tag gives an empty list, the same as no input at all.
    EXPECT_TRUE(PKWLocalPlacesFromXbel("<xbel><bookmark href=").empty());
    EXPECT_TRUE(PKWLocalPlacesFromXbel("").empty());
}

// The cut is at the last dash, so a caption may hold dashes itself: "a — b — Dolphin" gives "a —
// b". A title with no dash, or with nothing before it, comes back whole.
TEST(KdeTitle, CaptionBeforeTheApplicationName)
{
    const struct {
        const char *title;
        const char *caption;
    } cases[] = {
        {"d \u2014 Dolphin", "d"},
        {"a \u2014 b \u2014 Dolphin", "a \u2014 b"},
        {"/tmp/x y \u2014 Dolphin", "/tmp/x y"},
        {"no separator", "no separator"},
        {"\u2014 Dolphin", "\u2014 Dolphin"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PKWCaptionFromKdeTitle(QString::fromUtf8(c.title)), QString::fromUtf8(c.caption))
            << c.title;
    }
}

TEST(DolphinLocationBar, FoldersFromPlaceNamedButtons)
{
    PKWScratchDir scratch;
    const QString root = QDir::cleanPath(scratch.root());
    const QString home = root + QStringLiteral("/home");
    // It lies beside home, so home/../shared really exists and ends in the caption of the ".."
    // case; only refusing that label gives the empty answer expected there.
    const QString shared = root + QStringLiteral("/shared");
    // Both places get a folder d, but only home's holds "a b". That makes the label d ambiguous
    // under an unknown place name and "d, a b" unique.
    for (const QString &folder : {home + QStringLiteral("/d/a b"), shared + QStringLiteral("/d"),
                                  root + QStringLiteral("/only here")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    const std::vector<PKWPlace> places = {{QStringLiteral("Home"), home},
                                          {QStringLiteral("Shared"), shared}};
    // These labels run from the root down, the reverse of Nemo's order: for /tmp/x they are /,
    // tmp, x, only here.
    QStringList fromRoot = {QStringLiteral("/")};
    fromRoot.append(root.split(u'/', Qt::SkipEmptyParts));
    fromRoot.append(QStringLiteral("only here"));
    const struct {
        const char *what;
        QStringList labels;
        // The caption has to agree with the folder the labels lead to: Home, d exists on disk, yet
        // with the caption "elsewhere" it yields nothing.
        QString caption;
        // Vectors compare in order, so where two places answer, the folders must come in the order
        // of the places list, home before shared.
        std::vector<QString> folders;
    } cases[] = {
        {"a place by its name",
         {QStringLiteral("Home"), QStringLiteral("d"), QStringLiteral("a b")},
         QStringLiteral("a b"),
         {home + QStringLiteral("/d/a b")}},
        {"the place itself", {QStringLiteral("Shared")}, QStringLiteral("Shared"), {shared}},
        {"from the root",
         fromRoot,
         QStringLiteral("only here"),
         {root + QStringLiteral("/only here")}},
        // Translated: every place is tried; "d" lies under two of them.
        {"a translated place, one answer",
         {QStringLiteral("Persönlicher Ordner"), QStringLiteral("d"), QStringLiteral("a b")},
         QStringLiteral("a b"),
         {home + QStringLiteral("/d/a b")}},
        {"a translated place, two answers",
         {QStringLiteral("Persönlicher Ordner"), QStringLiteral("d")},
         QStringLiteral("d"),
         {home + QStringLiteral("/d"), shared + QStringLiteral("/d")}},
        {"a translated place itself: a place, not the root",
         {QStringLiteral("Persönlicher Ordner")},
         QStringLiteral("Persönlicher Ordner"),
         {home, shared}},
        {"the caption is another folder's",
         {QStringLiteral("Home"), QStringLiteral("d")},
         QStringLiteral("elsewhere"),
         {}},
        {"a folder that is not there",
         {QStringLiteral("Home"), QStringLiteral("missing")},
         QStringLiteral("missing"),
         {}},
        {"a label that would climb out",
         {QStringLiteral("Home"), QStringLiteral(".."), QStringLiteral("shared")},
         QStringLiteral("shared"),
         {}},
        {"no buttons", {}, QStringLiteral("d"), {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PKWFoldersFromBreadcrumbs(c.labels, c.caption, places, home), c.folders)
            << c.what;
    }
}

}  // namespace
