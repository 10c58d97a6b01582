// SPDX-License-Identifier: MIT
// PDF files made to make a renderer work for a long time, or without end, on one small page:
// each is a complete document that loads at once and is measured like any other, and whose
// first page costs poppler tens of seconds or more to draw. Made when asked for (a few MB at
// most), never checked in.
#pragma once

#include <QByteArray>
#include <QList>

enum class PKWHostilePdfKind {
    // 300 000 full-page fills in a content stream of a few KB.
    LongContentStream,
    // A content stream whose FlateDecode data (about 2 MB) inflates to about 2 GB.
    InflatingContentStream,
    // An image of 60 000 x 60 000 pixels claimed by a JPEG of a few hundred bytes.
    HugeJpegImage,
    // An image of 60 000 x 60 000 pixels claimed by a JBIG2 stream of a few dozen bytes.
    HugeJbig2Image,
};

struct PKWHostilePdf {
    PKWHostilePdfKind kind;
    const char *name;  // a file name for it, "long-content.pdf"
};

// Every kind, with its file name.
QList<PKWHostilePdf> PKWHostilePdfs();

// The file's bytes.
QByteArray PKWMakeHostilePdf(PKWHostilePdfKind kind);

// A page filled by a real 8 x 8 baseline JPEG whose frame header is made to claim claimedSide
// pixels square (at most 65 535): the decoder runs out of data at once and makes up the rest
// of the picture. HugeJpegImage claims 60 000.
QByteArray PKWMakeCutJpegPdf(int claimedSide);
