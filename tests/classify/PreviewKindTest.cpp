// SPDX-License-Identifier: MIT
#include "classify/PathNames.h"
#include "classify/PreviewKind.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Trailing slashes are dropped before the last component is taken, except that "/" stays as it is.
// The extension comes from that component alone, so the dot in /a/.config/x does not count, and a
// dot at the end gives an empty extension.
TEST(PathNames, LastComponentAndExtension)
{
    struct Case {
        const char *path;
        const char *lastComponent;
        const char *extension;
    };
    const Case cases[] = {
        {"/a/b/notes.txt", "notes.txt", "txt"},
        {"/a/Notes.rtfd/", "Notes.rtfd", "rtfd"},
        {"/a/Notes.rtfd///", "Notes.rtfd", "rtfd"},
        {"/a/archive.tar.gz", "archive.tar.gz", "gz"},
        {"/a/README", "README", ""},
        {"/a/trailing.", "trailing.", ""},
        {"/a/.gitignore", ".gitignore", "gitignore"},
        {"/a/.config/x", "x", ""},
        {"/", "/", ""},
        {"relative.md", "relative.md", "md"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWLastPathComponent(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.lastComponent))
            << c.path;
        EXPECT_EQ(PKWPathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension))
            << c.path;
    }
}

// The lookup takes the extension as given: "PDF" matches nothing here, and lower-casing is left to
// PKWKindForPath(). Entries match whole, so "ti" and "iff" do not match "tiff", while "jpg jpeg",
// two neighbours with their space, does.
TEST(PreviewKind, ExtensionListsInOrder)
{
    struct Case {
        const char *extension;
        PKWPreviewKind kind;
    };
    const Case cases[] = {
        {"pdf", PKWKindPDF},          {"PDF", PKWKindNone},
        {"pdfx", PKWKindNone},        {"jpg", PKWKindImage},
        {"jpe", PKWKindImage},        {"tiff", PKWKindImage},
        {"tif", PKWKindImage},        {"ti", PKWKindNone},
        {"iff", PKWKindNone},         {"jpg jpeg", PKWKindImage},
        {"doc", PKWKindRichDocument}, {"webarchive", PKWKindRichDocument},
        {"docx", PKWKindOfficeZip},   {"ots", PKWKindOfficeZip},
        {"txt", PKWKindText},         {"adoc", PKWKindText},
        {"gitignore", PKWKindText},   {"makefile", PKWKindText},
        {"r", PKWKindText},           {"", PKWKindNone},
        {" ", PKWKindNone},           {"xyz", PKWKindNone},
        {"json ndjson", PKWKindText}, {"gif bmp", PKWKindImage},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWKindForExtension(QString::fromUtf8(c.extension)), c.kind) << c.extension;
    }
}

TEST(PreviewKind, ListsHaveTheirEntryCountsAndNoOverlap)
{
    const char *lists[] = {kPKWImageExtensions, kPKWRichDocumentExtensions, kPKWOfficeZipExtensions,
                           kPKWTextExtensions};
    // In the order of the lists above; adding or removing an extension means changing its count
    // here.
    const int counts[] = {8, 6, 14, 91};
    // Shared by all four lists, so it catches a repeat within one list as well as an entry in two
    // of them.
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        const QStringList entries = QString::fromLatin1(lists[i]).split(QLatin1Char(' '));
        EXPECT_EQ(entries.size(), counts[i]) << lists[i];
        for (const QString &entry : entries) {
            // Splitting at single spaces yields an empty entry for a doubled, leading or trailing
            // space.
            EXPECT_FALSE(entry.isEmpty());
            // Paths are lower-cased before the lookup, so an entry with a capital could not be
            // reached.
            EXPECT_EQ(entry, entry.toLower());
            EXPECT_FALSE(seen.contains(entry)) << entry.toStdString();
            // PDF has a kind of its own and must not be claimed by a list.
            EXPECT_NE(entry, QLatin1String("pdf"));
            seen.append(entry);
        }
    }
}

TEST(PreviewKind, MoreImagesComeRightAfterTheImageList)
{
    // SVG is in the text list too: the images' extra list is tried before it.
    const QStringList entries = QString::fromLatin1(kPKWMoreImageExtensions).split(u' ');
    EXPECT_EQ(entries.size(), 13);
    // Each extra entry must give the image kind and yet be missing from the first image list, so
    // neither list repeats the other.
    for (const QString &entry : entries) {
        EXPECT_EQ(PKWKindForExtension(entry), PKWKindImage) << entry.toStdString();
        EXPECT_FALSE(PKWExtIn(entry, kPKWImageExtensions)) << entry.toStdString();
    }
    EXPECT_TRUE(PKWExtIn(QStringLiteral("svg"), kPKWTextExtensions));
    EXPECT_EQ(PKWKindForPath(QStringLiteral("/nowhere/Wallpaper.SVG")), PKWKindImage);
    EXPECT_EQ(PKWKindForPath(QStringLiteral("/nowhere/photo.webp")), PKWKindImage);
    EXPECT_EQ(PKWKindForExtension(QStringLiteral("svgz")), PKWKindNone);
}

TEST(PreviewKind, KnownExtensionsDecideWithoutOpeningTheFile)
{
    // None of these exist: a known extension never needs the file.
    struct Case {
        const char *path;
        PKWPreviewKind kind;
    };
    // Makefile has no extension, so it falls to the content test, and a file that does not exist
    // has no content to judge. The list's "makefile" entry matches only as an extension.
    const Case cases[] = {
        {"/nowhere/Photo.JPG", PKWKindImage},
        {"/nowhere/scan.Tiff", PKWKindImage},
        {"/nowhere/Report.PDF", PKWKindPDF},
        {"/nowhere/Notes.rtfd/", PKWKindRichDocument},
        {"/nowhere/letter.doc", PKWKindRichDocument},
        {"/nowhere/letter.docx", PKWKindOfficeZip},
        {"/nowhere/.gitignore", PKWKindText},
        {"/nowhere/Makefile", PKWKindNone},
        {"/nowhere/x.pdfx", PKWKindNone},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWKindForPath(QString::fromUtf8(c.path)), c.kind) << c.path;
    }
}

TEST(PreviewKind, ContentDecidesForUnknownExtensions)
{
    const PKWScratchDir dir;
    // A known extension wins even over binary content.
    EXPECT_EQ(PKWKindForPath(dir.write("x.pdf", "just text")), PKWKindPDF);
    // The size is given because a literal with zero bytes would otherwise end at the first one.
    EXPECT_EQ(PKWKindForPath(dir.write("notes.txt", QByteArray("\0\0\0", 3))), PKWKindText);
    EXPECT_EQ(PKWKindForPath(dir.write("Makefile", "all:\n\tcc x.c\n")), PKWKindText);
    // The PDF signature at the start is not consulted: with an unknown extension, readable text is
    // text.
    EXPECT_EQ(PKWKindForPath(dir.write("x.pdfx", "%PDF-1.4 plain")), PKWKindText);
    EXPECT_EQ(PKWKindForPath(dir.write("empty", "")), PKWKindNone);
    // UTF-16 text holds zero bytes, which rule it out as text.
    EXPECT_EQ(PKWKindForPath(dir.write("utf16", QByteArray("h\0i\0", 4))), PKWKindNone);
}

// Makes a sample of exactly the given size: one non-UTF-8 byte, then the control bytes, then
// letters. The control bytes must number fewer than the size, as the first place is taken.
QByteArray latin1Sample(int size, int controlBytes)
{
    // 0xe9 alone is not UTF-8, so the sample always reaches the byte scan.
    QByteArray bytes(size, 'a');
    bytes[0] = '\xe9';
    for (int i = 0; i < controlBytes; ++i) {
        bytes[1 + i] = '\x01';
    }
    return bytes;
}

TEST(PreviewKind, ContentTestThresholds)
{
    const PKWScratchDir dir;
    // With 8191 letters the sample of 8192 bytes ends after the first of the character's three
    // bytes. That cut must not make the text look like invalid UTF-8.
    QByteArray utf8CutAtSample(8191, 'a');
    utf8CutAtSample.append("\xe3\x81\x82");  // あ across the 8192 boundary
    // The zero lands at index 8192, the first byte beyond the sample, and goes unseen; in the next
    // array it lands at index 8191, the last byte inside.
    QByteArray zeroPastSample(8192, 'a');
    zeroPastSample.append('\0');
    QByteArray zeroAtEndOfSample(8191, 'a');
    zeroAtEndOfSample.append('\0');
    struct Case {
        const char *name;
        QByteArray bytes;
        bool text;
    };
    // Control bytes count only when the sample is not UTF-8, and must stay below three in a
    // hundred: 1 in 33 is 3.03 percent and fails, 1 in 34 is 2.94 percent and passes, and 3 in 100
    // already fails. A zero byte within the sample fails in either encoding.
    const Case cases[] = {
        {"two control bytes in 100", latin1Sample(100, 2), true},
        {"three control bytes in 100", latin1Sample(100, 3), false},
        {"33 bytes, one control byte", latin1Sample(33, 1), false},
        {"33 bytes, no control byte", latin1Sample(33, 0), true},
        {"34 bytes, one control byte", latin1Sample(34, 1), true},
        {"utf-8 full of escapes", QByteArray(200, '\x1b'), true},
        {"utf-8 with a zero byte", QByteArray("abc\0def", 7), false},
        {"zero byte in a non-utf-8 sample", QByteArray("\xe9\0abc", 5), false},
        {"tabs and line ends never count", QByteArray("\xe9\t\n\v\f\r\x7f", 7), true},
        {"utf-8 cut at the sample boundary", utf8CutAtSample, true},
        {"zero byte past the sample", zeroPastSample, true},
        {"zero byte as the sample's last byte", zeroAtEndOfSample, false},
        {"shift jis", QByteArray("\x93\xfa\x96\x7b\x8c\xea"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWLooksLikeText(dir.write(QStringLiteral("sample"), c.bytes)), c.text) << c.name;
    }
}

TEST(PreviewKind, WhatCannotBeReadIsNotText)
{
    const PKWScratchDir dir;
    // The name ends in .txt to show that this test looks at the file itself; the extension has no
    // say here.
    ASSERT_TRUE(QDir(dir.root()).mkdir(QStringLiteral("folder.txt")));
    const QString fifo = dir.path(QStringLiteral("pipe"));
    // A pipe opened for reading in the ordinary way waits for a writer, so a careless open would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString unreadable = dir.write(QStringLiteral("locked"), "text");
    ::chmod(QFile::encodeName(unreadable).constData(), 0);

    EXPECT_FALSE(PKWLooksLikeText(dir.path(QStringLiteral("folder.txt"))));
    EXPECT_FALSE(PKWLooksLikeText(fifo));  // must answer at once, with no writer
    EXPECT_FALSE(PKWLooksLikeText(QStringLiteral("/dev/zero")));
    EXPECT_FALSE(PKWLooksLikeText(dir.path(QStringLiteral("missing"))));
    EXPECT_FALSE(PKWLooksLikeText(QString()));
    if (::geteuid() != 0) {  // root reads any file
        EXPECT_FALSE(PKWLooksLikeText(unreadable));
    }
    // The pipe has no extension either, so its kind comes from the content test and is none.
    EXPECT_EQ(PKWKindForPath(fifo), PKWKindNone);
}

}  // namespace
