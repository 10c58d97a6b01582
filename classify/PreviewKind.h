// SPDX-License-Identifier: MIT
// Which preview a file gets: by its extension first, by a look at its first bytes otherwise.
#pragma once

#include <QString>
#include <cstdint>

enum PKWPreviewKind : std::int32_t {
    PKWKindNone = 0,
    PKWKindImage = 1,
    PKWKindPDF = 2,
    PKWKindText = 3,
    PKWKindRichDocument = 4,
    PKWKindOfficeZip = 5
};

// Blank-separated lists of lower-case extensions, tried in this order after "pdf".
inline constexpr const char kPKWImageExtensions[] = "jpg jpeg jpe png gif bmp tif tiff";
// More images, tried right after the list above: what Qt's image plugins decode (WebP, icons,
// Targa, the portable bitmaps...), and SVG, which is drawn rather than shown as its text (it
// stays in the text list, where this list comes first).
inline constexpr const char kPKWMoreImageExtensions[] =
    "webp svg ico cur icns tga wbmp pbm pgm ppm pnm xbm xpm";
inline constexpr const char kPKWRichDocumentExtensions[] = "doc rtf rtfd html htm webarchive";
inline constexpr const char kPKWOfficeZipExtensions[] =
    "docx docm dotx pptx pptm ppsx xlsx xlsm odt ott odp otp ods ots";
inline constexpr const char kPKWTextExtensions[] =
    "txt text md markdown mkd mdown rst csv tsv tab log json ndjson xml plist yaml yml toml ini "
    "conf cfg properties env strings srt vtt ass sub sh bash zsh fish command bat cmd ps1 pl pm "
    "py pyw rb lua tcl php js jsx mjs cjs ts tsx css scss sass less styl svg c h m mm cpp cxx cc "
    "hpp hh hxx java kt kts swift go rs sql r diff patch gitignore gitattributes gitconfig "
    "editorconfig dockerfile makefile mk cmake gradle asc nfo tex bib org adoc";

// The content test reads this much from the start of a file.
inline constexpr std::int64_t kPKWContentSampleBytes = 8192;

// The kind of the file at path: a known extension (compared in lower case, see
// PKWPathExtension for names such as ".gitignore") decides without opening the file; any other
// file is text when PKWLooksLikeText says so, and of no kind otherwise.
PKWPreviewKind PKWKindForPath(const QString &path);

// The kind an extension stands for. Exact comparison: the caller lower-cases first.
PKWPreviewKind PKWKindForExtension(const QString &extension);

// True when extension is a whole entry of the blank-separated list. The search is over the
// list padded with one blank on each side, so an extension holding a blank matches entries
// that stand side by side ("jpg jpeg"). An empty extension is never an entry.
bool PKWExtIn(const QString &extension, const char *list);

// True when the first 8192 bytes of the file look like text: valid UTF-8 without a zero byte,
// or else no zero byte and fewer than 3 per cent control bytes (1-8, 14-31). A file that
// cannot be opened or read, an empty file and anything but a regular file are not text.
bool PKWLooksLikeText(const QString &path);
