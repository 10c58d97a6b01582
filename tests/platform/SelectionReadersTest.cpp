// SPDX-License-Identifier: MIT
// The readers of what file managers' widgets say, each against its own table of cases, on a
// folder tree of the test's own: window titles, location entries, path bars, status bars, KDE's
// places, captions and location bar. The cases of Nemo's path bar, Thunar's status bar, KDE's
// places, captions and location bar in tests/filemanagers/FileManagerQuirksTest.cpp are not
// repeated here: these are the others.
#include "platform/linux/SelectionReaders.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <optional>
#include <string>
#include <vector>

namespace {

// How an answer reads in a failure message.
std::string shown(const QString &text)
{
    // The quotes make an empty text and blanks at either end visible in a message: "a b " reads
    // differently from "a b".
    return '"' + text.toStdString() + '"';
}

// The inner call needs the QString overload declared above. With this overload alone, *text would
// convert back to an optional and the function would call itself without end. A missing answer
// reads as nothing without quotes, so it can't be taken for an empty string, which reads "".
std::string shown(const std::optional<QString> &text)
{
    return text ? shown(*text) : std::string("nothing");
}

std::string shown(const std::vector<QString> &texts)
{
    std::string list = "{";
    for (const QString &text : texts) {
        // A size above 1 means that a text already follows the opening brace. For a and b the list
        // grows from { to {"a" and then {"a", "b"; an empty vector ends as {}.
        list += (list.size() > 1 ? ", " : "") + shown(text);
    }
    return list + "}";
}

// One row of a table: the reader's answer against the one expected, both shown when they differ.
template <typename Answer>
void expectRow(const char *what, const Answer &expected, const Answer &actual)
{
    // Answer is deduced from both arguments, so a reader has to return exactly the type its table
    // holds: with the overloads above, QString, std::optional<QString> or std::vector<QString>.
    if (!(expected == actual)) {
        // This failure is not fatal, so the rows after it still run. The line it reports lies in
        // this helper, whichever table failed, so the row's own description has to tell which case
        // it was.
        ADD_FAILURE() << what << "\n  expected: " << shown(expected)
                      << "\n  actual:   " << shown(actual);
    }
}

// Places as "name = path", to compare and show them.
std::vector<QString> placesAsText(const std::vector<PKWPlace> &places)
{
    // One string for each place, such as "A = /a", lets expectRow compare and print places through
    // the vector overload. Order and duplicates are kept, so they count in the comparison.
    std::vector<QString> texts;
    texts.reserve(places.size());
    for (const PKWPlace &place : places) {
        texts.push_back(place.name + QStringLiteral(" = ") + place.path);
    }
    return texts;
}

// A folder tree in a temporary folder: a home folder "u" with Docs/deep and d/a b in it, and
// elsewhere folders with a blank, a " - " and accented letters in their names, a file and a link
// to a folder.
class FolderTree {
public:
    // Answers are compared as text, so the root is cleaned first: a doubled slash in it would make
    // an expected path differ from a cleaned answer for the same folder.
    FolderTree() : _root(QDir::cleanPath(_scratch.root()))
    {
        // Failures gather here for the tests to assert on. With an empty root, QDir would mean the
        // current directory and at() would give paths from the real root folder; the && below
        // keeps mkpath and link from running then.
        _ready = !_root.isEmpty();
        for (const char *folder : {"home/u/Docs/deep", "home/u/d/a b", "tmp/a b", "tmp/x - y",
                                   "tmp/\u00e9t\u00e9", "only here", "shared/d"}) {
            // mkpath makes missing parents too, so home/u, home/u/Docs, tmp and shared need no
            // entries of their own.
            _ready = _ready && QDir(_root).mkpath(QString::fromUtf8(folder));
        }
        // This path exists without being a folder. The rows that name it expect no answer, so a
        // reader that checked only for existence would fail them.
        _scratch.write(QStringLiteral("tmp/file.txt"), "text");
        // QFile::link takes the target first and the name of the new link second.
        _ready = _ready && QFile::link(at("tmp/a b"), at("tmp/link"));
    }

    bool ready() const { return _ready; }
    QString root() const { return _root; }
    // The readers are handed this folder as the home folder, so the rows for "~" and for the home
    // button don't depend on the home of whoever runs the tests.
    QString home() const { return at("home/u"); }
    // The full path of a path inside the tree.
    QString at(const char *relative) const { return _root + u'/' + QString::fromUtf8(relative); }
    // The labels of path bar buttons from the root's down to the tree's root.
    QStringList rootChain(const QString &rootLabel) const
    {
        // The root starts with a slash, so a plain split would put an empty label after the
        // root's. For a tree at /tmp/t1 and the label "/", the result is "/", "tmp", "t1".
        return QStringList{rootLabel} + _root.split(u'/', Qt::SkipEmptyParts);
    }

private:
    // Members are initialised in the order of declaration, and _root is read from _scratch, so
    // _scratch has to stay above it.
    PKWScratchDir _scratch;
    QString _root;
    bool _ready = false;
};

// Returns a copy, so that one chain can serve the rows for both directions of a path bar.
QStringList reversed(const QStringList &labels)
{
    return QStringList(labels.rbegin(), labels.rend());
}

TEST(SelectionReaders, FolderFromTitle)
{
    const FolderTree tree;
    // Without this stop, rows that expect no folder could pass merely because the tree was never
    // built.
    ASSERT_TRUE(tree.ready());
    const QString aB = tree.at("tmp/a b");
    // For "x - y", cutting the title at the first " - " would leave tmp/x, which isn't in the
    // tree, so a reader can't simply take the text before the first separator. The link row
    // expects tmp/link and not its target: ".." is cleaned away, but links are not resolved.
    const struct {
        const char *what = nullptr;
        QString title;
        std::optional<QString> folder;
    } cases[] = {
        {"a full path", aB, aB},
        {"a full path with a trailing slash", aB + u'/', aB},
        {"a path and the program after \" - \"", aB + QStringLiteral(" - File Manager"), aB},
        {"a path and the program after \" \u2014 \"", aB + QStringLiteral(" \u2014 Dolphin"), aB},
        {"a home path", QStringLiteral("~/Docs"), tree.at("home/u/Docs")},
        {"a home path and the program", QStringLiteral("~/Docs/deep - File Manager"),
         tree.at("home/u/Docs/deep")},
        {"the home folder alone", QStringLiteral("~"), tree.home()},
        {"a folder whose name holds \" - \"", tree.at("tmp/x - y"), tree.at("tmp/x - y")},
        {"the same and the program after \" \u2014 \"",
         tree.at("tmp/x - y") + QStringLiteral(" \u2014 Dolphin"), tree.at("tmp/x - y")},
        {"a path through \"..\", cleaned", tree.at("tmp/../tmp/a b"), aB},
        {"a link to a folder, kept as the link", tree.at("tmp/link"), tree.at("tmp/link")},
        {"a name only", QStringLiteral("Docs"), std::nullopt},
        {"a relative path and the program", QStringLiteral("tmp/a b - File Manager"), std::nullopt},
        {"another user's home", QStringLiteral("~u/Docs"), std::nullopt},
        {"a folder that is not there", tree.at("tmp/missing"), std::nullopt},
        {"a file, not a folder", tree.at("tmp/file.txt"), std::nullopt},
        {"a file and the program", tree.at("tmp/file.txt") + QStringLiteral(" - Editor"),
         std::nullopt},
        {"nothing before the separator", QStringLiteral(" - ") + aB, std::nullopt},
        {"no title", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        expectRow(c.what, c.folder, PKWFolderFromTitle(c.title, tree.home()));
    }
}

TEST(SelectionReaders, FolderFromLocationText)
{
    const FolderTree tree;
    ASSERT_TRUE(tree.ready());
    const QString fileUrlOfRoot = QStringLiteral("file://") + tree.root();
    // %C3%A9 is the two UTF-8 bytes of one accented letter, so the escapes have to be undone
    // before the bytes are read as text. The row with a host names a path that does exist here; it
    // expects nothing because the host must not be dropped.
    const struct {
        const char *what = nullptr;
        QString text;
        std::optional<QString> folder;
    } cases[] = {
        {"a file: URL with an escaped blank", fileUrlOfRoot + QStringLiteral("/tmp/a%20b"),
         tree.at("tmp/a b")},
        {"a file: URL with escaped UTF-8", fileUrlOfRoot + QStringLiteral("/tmp/%C3%A9t%C3%A9"),
         tree.at("tmp/\u00e9t\u00e9")},
        {"a file: URL with one slash", QStringLiteral("file:") + tree.at("tmp/a%20b"),
         tree.at("tmp/a b")},
        {"the root's file: URL", QStringLiteral("file:///"), QStringLiteral("/")},
        {"an absolute path with a trailing slash", tree.at("tmp/a b/"), tree.at("tmp/a b")},
        {"a home path", QStringLiteral("~/Docs/deep"), tree.at("home/u/Docs/deep")},
        {"the home folder alone", QStringLiteral("~"), tree.home()},
        {"a file: URL of a folder that is not there", fileUrlOfRoot + QStringLiteral("/missing"),
         std::nullopt},
        {"a file: URL of a file", fileUrlOfRoot + QStringLiteral("/tmp/file.txt"), std::nullopt},
        {"a file: URL on another host", QStringLiteral("file://host") + tree.at("tmp/a%20b"),
         std::nullopt},
        {"another scheme", QStringLiteral("sftp://host/tmp"), std::nullopt},
        {"a name only", QStringLiteral("Docs"), std::nullopt},
        {"no text", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        expectRow(c.what, c.folder, PKWFolderFromLocationText(c.text, tree.home()));
    }
}

TEST(SelectionReaders, FolderFromPathBar)
{
    const FolderTree tree;
    ASSERT_TRUE(tree.ready());
    const QStringList tmpAB = {QStringLiteral("tmp"), QStringLiteral("a b")};
    // For a tree at /tmp/t1 this is "/", "tmp", "t1", "tmp", "a b": deepest is 4 and stands for
    // tmp/a b in the tree, while 3 stands for the tree's tmp.
    const QStringList slashFirst = tree.rootChain(QStringLiteral("/")) + tmpAB;
    // The first label is the last part of home(), which is how a chain from the home folder is
    // told from any other. Index 2 is deep, 1 is Docs, and 3 is already past the end.
    const QStringList fromHome = {QStringLiteral("u"), QStringLiteral("Docs"),
                                  QStringLiteral("deep")};
    const int deepest = static_cast<int>(slashFirst.size()) - 1;
    // The checked index counts in the order of the labels as given. In a reversed chain 0 is
    // therefore the deepest folder and 1 its parent, and the button for the root or the home
    // folder comes last.
    const struct {
        const char *what = nullptr;
        QStringList labels;
        int checked = -1;
        std::optional<QString> folder;
    } cases[] = {
        {"root first from \"/\"", slashFirst, deepest, tree.at("tmp/a b")},
        {"root first, a button short of the deepest checked", slashFirst, deepest - 1,
         tree.at("tmp")},
        {"root first from \"File System\"", tree.rootChain(QStringLiteral("File System")) + tmpAB,
         deepest, tree.at("tmp/a b")},
        {"root first from \"filesystem\"", tree.rootChain(QStringLiteral("filesystem")) + tmpAB,
         deepest, tree.at("tmp/a b")},
        {"root first from an icon-only root", tree.rootChain(QString()) + tmpAB, deepest,
         tree.at("tmp/a b")},
        {"deepest first to \"/\"", reversed(slashFirst), 0, tree.at("tmp/a b")},
        {"deepest first to \"File System\", one up checked",
         reversed(tree.rootChain(QStringLiteral("File System")) + tmpAB), 1, tree.at("tmp")},
        {"from the home folder's button", fromHome, 2, tree.at("home/u/Docs/deep")},
        {"from the home folder's button, one up checked", fromHome, 1, tree.at("home/u/Docs")},
        {"deepest first to the home folder's button", reversed(fromHome), 0,
         tree.at("home/u/Docs/deep")},
        {"a chain from neither the root nor the home folder",
         {QStringLiteral("Docs"), QStringLiteral("deep")},
         1,
         std::nullopt},
        {"a folder that is not there", slashFirst + QStringList{QStringLiteral("missing")},
         deepest + 1, std::nullopt},
        {"no button checked", fromHome, -1, std::nullopt},
        {"a checked index past the buttons", fromHome, 3, std::nullopt},
        {"no buttons", {}, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        expectRow(c.what, c.folder, PKWFolderFromPathBar(c.labels, c.checked, tree.home()));
    }
}

TEST(SelectionReaders, SelectedNameFromStatusText)
{
    // The name ends at a quote followed by the field separator. Stopping at the first separator
    // would cut "a  |  b.txt" short, and going on to the last quote would take in the later "text"
    // field. In the lone quote row one character can't both open and close a name.
    const struct {
        const char *what = nullptr;
        const char *text = nullptr;
        std::optional<QString> name;
    } cases[] = {
        {"a one-letter name", "\"x\"  |  1 byte", QStringLiteral("x")},
        {"a name holding the field separator", "\"a  |  b.txt\"  |  5 bytes",
         QStringLiteral("a  |  b.txt")},
        {"a quote in a later field", "\"a.txt\"  |  5 bytes  |  \"text\" document",
         QStringLiteral("a.txt")},
        {"an empty name before the fields", "\"\"  |  0 bytes", std::nullopt},
        {"a quoted name and more text, no fields", "\"a b\" and more", std::nullopt},
        {"a blank before the name", " \"plain.txt\"  |  2 bytes", std::nullopt},
        {"a lone quote", "\"", std::nullopt},
    };
    for (const auto &c : cases) {
        expectRow(c.what, c.name, PKWSelectedNameFromStatusText(QString::fromUtf8(c.text)));
    }
}

TEST(SelectionReaders, LocalPlacesFromXbel)
{
    // No folders are made for this test: the reader is expected to answer paths without asking
    // whether they exist. The two Docs rows come back as /b and then /a, so places are neither
    // sorted nor merged by name.
    const struct {
        const char *what = nullptr;
        const char *bookmarks = nullptr;  // inside <xbel>
        std::vector<QString> places;
    } cases[] = {
        {"a bookmark in a folder",
         "<folder><bookmark href=\"file:///a\"><title>A</title>"
         "</bookmark></folder>",
         {QStringLiteral("A = /a")}},
        {"the title after the bookmark's info",
         "<bookmark href=\"file:///a\"><info><metadata/></info><title>A</title></bookmark>",
         {QStringLiteral("A = /a")}},
        {"escaped UTF-8 and \"..\" in the URL",
         "<bookmark href=\"file:///srv/x/../%C3%A9t%C3%A9\"><title>\u00c9t\u00e9</title>"
         "</bookmark>",
         {QStringLiteral("\u00c9t\u00e9 = /srv/\u00e9t\u00e9")}},
        {"two places of one name, in order",
         "<bookmark href=\"file:///b\"><title>Docs</title></bookmark>"
         "<bookmark href=\"file:///a\"><title>Docs</title></bookmark>",
         {QStringLiteral("Docs = /b"), QStringLiteral("Docs = /a")}},
        {"an empty title", "<bookmark href=\"file:///a\"><title></title></bookmark>", {}},
        {"no href", "<bookmark><title>A</title></bookmark>", {}},
        {"a relative file: URL", "<bookmark href=\"file:a/b\"><title>A</title></bookmark>", {}},
    };
    for (const auto &c : cases) {
        // The XML declaration names no encoding, so the document counts as UTF-8, which the
        // accented title relies on.
        const QByteArray xbel = QByteArrayLiteral("<?xml version=\"1.0\"?><xbel>") + c.bookmarks +
                                QByteArrayLiteral("</xbel>");
        expectRow(c.what, c.places, placesAsText(PKWLocalPlacesFromXbel(xbel)));
    }
}

TEST(SelectionReaders, CaptionFromKdeTitle)
{
    // The separator is an em dash with a blank on both sides. A title without it comes back whole,
    // so the answer is a plain string and not an optional.
    const struct {
        const char *what = nullptr;
        const char *title = nullptr;
        const char *caption = nullptr;
    } cases[] = {
        {"no title", "", ""},
        {"a hyphen is no separator", "a - Dolphin", "a - Dolphin"},
        {"an em dash without blanks is no separator", "a\u2014Dolphin", "a\u2014Dolphin"},
        {"nothing after the separator", "a \u2014 ", "a"},
    };
    for (const auto &c : cases) {
        // QString compares a null string equal to an empty one, so the row without a title accepts
        // either.
        expectRow(c.what, QString::fromUtf8(c.caption),
                  PKWCaptionFromKdeTitle(QString::fromUtf8(c.title)));
    }
}

TEST(SelectionReaders, FoldersFromBreadcrumbs)
{
    const FolderTree tree;
    ASSERT_TRUE(tree.ready());
    const QString home = tree.home();
    const QString shared = tree.at("shared");
    const std::vector<PKWPlace> homeAndShared = {{QStringLiteral("Home"), home},
                                                 {QStringLiteral("Shared"), shared}};
    const std::vector<PKWPlace> homeOnly = {{QStringLiteral("Home"), home}};
    // Both home/u/d and shared/d exist, so the label Docs leads to two folders, expected in the
    // order of this list.
    const std::vector<PKWPlace> twoOfOneName = {{QStringLiteral("Docs"), home},
                                                {QStringLiteral("Docs"), shared}};
    // KDE's location bar names a folder under no place from a button of its own.
    const QStringList underNoPlace =
        tree.rootChain(QStringLiteral("Custom Path")) + QStringList{QStringLiteral("only here")};
    // This label matches no place in the lists, as when the places are known under names in
    // another language.
    const QString german = QStringLiteral("Pers\u00f6nlicher Ordner");
    // In the first row shared/d/a b is missing while home/u/d/a b exists, so the empty answer
    // proves that a place found by name rules out the home folder. The rows with an empty label, a
    // slash or "." would all reach real folders if the labels were just joined; they expect
    // nothing because such labels are refused.
    const struct {
        const char *what = nullptr;
        QStringList labels;
        QString caption;
        std::vector<PKWPlace> places;
        std::vector<QString> folders;
    } cases[] = {
        {"a place found by name is the only one tried",
         {QStringLiteral("Shared"), QStringLiteral("d"), QStringLiteral("a b")},
         QStringLiteral("a b"),
         homeAndShared,
         {}},
        {"two places of one name: both tried",
         {QStringLiteral("Docs"), QStringLiteral("d")},
         QStringLiteral("d"),
         twoOfOneName,
         {tree.at("home/u/d"), tree.at("shared/d")}},
        {"a translated place with no places known: the home folder",
         {german, QStringLiteral("d"), QStringLiteral("a b")},
         QStringLiteral("a b"),
         {},
         {tree.at("home/u/d/a b")}},
        {"a translated place that is the home folder, given once",
         {german, QStringLiteral("d")},
         QStringLiteral("d"),
         homeOnly,
         {tree.at("home/u/d")}},
        {"a folder under no place, from the root",
         underNoPlace,
         QStringLiteral("only here"),
         homeAndShared,
         {tree.at("only here")}},
        {"no caption", {QStringLiteral("Home")}, QString(), homeAndShared, {}},
        {"an empty label",
         {QStringLiteral("Home"), QString(), QStringLiteral("d")},
         QStringLiteral("d"),
         homeAndShared,
         {}},
        {"a label holding a slash",
         {QStringLiteral("Home"), QStringLiteral("d/a b")},
         QStringLiteral("d/a b"),
         homeAndShared,
         {}},
        {"a \".\" label",
         {QStringLiteral("Home"), QStringLiteral("."), QStringLiteral("d")},
         QStringLiteral("d"),
         homeAndShared,
         {}},
    };
    for (const auto &c : cases) {
        // The home folder is passed apart from the places, so it can be tried even when the list
        // is empty. When it is also a listed place, the same folder must still appear once.
        expectRow(c.what, c.folders,
                  PKWFoldersFromBreadcrumbs(c.labels, c.caption, c.places, home));
    }
}

}  // namespace
