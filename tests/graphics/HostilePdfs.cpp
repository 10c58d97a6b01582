// SPDX-License-Identifier: MIT
#include "HostilePdfs.h"

#include "PdfFile.h"

#include <zlib.h>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdlib>

namespace {

constexpr int kLongContentOperations = 300000;
constexpr int kHugeImageSide = 60000;
// The inflating stream: the same mebibyte of content 2048 times over.
constexpr qsizetype kInflatedChunkBytes = qsizetype{1} << 20;
constexpr int kInflatedChunks = 2048;

// A one-page document: content is the page's content stream as stored, with streamDictionary
// the entries of its dictionary besides /Length; image, when not empty, is the stored data of
// the image XObject /Im0 whose dictionary entries are imageDictionary.
QByteArray onePageDocument(const QByteArray &content, const QByteArray &streamDictionary,
                           const QByteArray &image = {}, const QByteArray &imageDictionary = {})
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /XObject << /Im0 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + streamDictionary + " >>\nstream\n" +
            content + "\nendstream",
    };
    if (!image.isEmpty()) {
        objects.append("<< /Type /XObject /Subtype /Image /Length " +
                       QByteArray::number(image.size()) + imageDictionary + " >>\nstream\n" +
                       image + "\nendstream");
    }
    return PKWPDFFileOfObjects(objects, "1.5");
}

// A zlib stream of data (qCompress puts the inflated size in front of it).
QByteArray zlibStream(const QByteArray &data)
{
    return qCompress(data, 9).mid(4);
}

QByteArray longContentStream()
{
    QByteArray content;
    const QByteArray fills[] = {"0 0 1 rg 0 0 612 792 re f\n", "1 0 0 rg 0 0 612 792 re f\n"};
    for (int i = 0; i < kLongContentOperations; ++i) {
        content += fills[i % 2];
    }
    return onePageDocument(zlibStream(content), " /Filter /FlateDecode");
}

void deflateOrAbort(z_stream &stream, int flush)
{
    if (deflate(&stream, flush) == Z_STREAM_ERROR || stream.avail_in != 0) {
        std::abort();
    }
}

// 2 GiB of "q Q " (a graphics state saved and restored, over and over). Deflated with a flush
// after each mebibyte, every mebibyte after the first comes out as the same bytes, so the
// stream is the first one's, that unit repeated, and an empty final block with the checksum:
// made in a moment instead of by compressing 2 GiB.
QByteArray inflatingContentStream()
{
    QByteArray chunk;
    chunk.reserve(kInflatedChunkBytes);
    while (chunk.size() < kInflatedChunkBytes) {
        chunk += "q Q ";
    }
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) {
        std::abort();
    }
    QByteArray out(2 * kInflatedChunkBytes, Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    QList<qsizetype> ends;
    for (int i = 0; i < 3; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_in = uInt(chunk.size());
        deflateOrAbort(stream, Z_SYNC_FLUSH);
        ends.append(qsizetype(stream.total_out));
    }
    deflateEnd(&stream);
    const QByteArray first = out.left(ends[0]);
    const QByteArray unit = out.mid(ends[0], ends[1] - ends[0]);
    if (unit != out.mid(ends[1], ends[2] - ends[1])) {
        std::abort();  // the repeat would not inflate to the same bytes
    }
    QByteArray data = first;
    data.reserve(first.size() + unit.size() * kInflatedChunks + 6);
    for (int i = 1; i < kInflatedChunks; ++i) {
        data += unit;
    }
    // The last block: final, fixed codes, nothing but its end (bits 1, 10, 0000000).
    data += QByteArray("\x03\x00", 2);
    uLong checksum = adler32(0, nullptr, 0);
    const uLong chunkChecksum =
        adler32(1, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    for (int i = 0; i < kInflatedChunks; ++i) {
        checksum = adler32_combine(checksum, chunkChecksum, z_off_t(chunk.size()));
    }
    for (const int shift : {24, 16, 8, 0}) {
        data += char((checksum >> shift) & 0xff);
    }
    return onePageDocument(data, " /Filter /FlateDecode");
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes;
    for (const int shift : {24, 16, 8, 0}) {
        bytes += char((value >> shift) & 0xff);
    }
    return bytes;
}

QByteArray bigEndian16(quint16 value)
{
    return QByteArray() + char(value >> 8) + char(value & 0xff);
}

const QByteArray kImagePage = "q 612 0 0 792 0 0 cm /Im0 Do Q";

}  // namespace

QByteArray PKWMakeCutJpegPdf(int claimedSide)
{
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (!writer.write(small)) {
        std::abort();
    }
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0) {
        std::abort();
    }
    // Marker (2), length (2), precision (1), then the height and the width.
    jpeg.replace(frame + 5, 2, bigEndian16(quint16(claimedSide)));
    jpeg.replace(frame + 7, 2, bigEndian16(quint16(claimedSide)));
    const QByteArray side = QByteArray::number(claimedSide);
    return onePageDocument(kImagePage, {}, jpeg,
                           " /Width " + side + " /Height " + side +
                               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode");
}

namespace {

// One JBIG2 segment as embedded in a PDF (no file header): number, type, no referred-to
// segments, page 1, the data's length and the data.
QByteArray jbig2Segment(quint32 number, quint8 type, const QByteArray &data)
{
    return bigEndian32(number) + char(type) + char(0) + char(1) +
           bigEndian32(quint32(data.size())) + data;
}

// A page information segment of 60 000 x 60 000 and an immediate generic region covering it,
// arithmetic-coded from 32 bytes: the decoder reads past them as if they went on for ever.
QByteArray hugeJbig2Image()
{
    const quint32 side = kHugeImageSide;
    const QByteArray pageInformation = bigEndian32(side) + bigEndian32(side) + bigEndian32(0) +
                                       bigEndian32(0) + char(0) + bigEndian16(0);
    QByteArray region =
        bigEndian32(side) + bigEndian32(side) + bigEndian32(0) + bigEndian32(0) + char(0);
    region += char(0);  // arithmetic coding, template 0, no typical prediction
    region += QByteArray("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8);  // template 0's pixels
    region += QByteArray(32, '\x5a');
    const QByteArray stream = jbig2Segment(0, 48, pageInformation) + jbig2Segment(1, 38, region);
    const QByteArray sideText = QByteArray::number(kHugeImageSide);
    return onePageDocument(kImagePage, {}, stream,
                           " /Width " + sideText + " /Height " + sideText +
                               " /ColorSpace /DeviceGray /BitsPerComponent 1"
                               " /Filter /JBIG2Decode");
}

}  // namespace

QList<PKWHostilePdf> PKWHostilePdfs()
{
    return {
        {PKWHostilePdfKind::LongContentStream, "long-content.pdf"},
        {PKWHostilePdfKind::InflatingContentStream, "inflating-content.pdf"},
        {PKWHostilePdfKind::HugeJpegImage, "huge-jpeg.pdf"},
        {PKWHostilePdfKind::HugeJbig2Image, "huge-jbig2.pdf"},
    };
}

QByteArray PKWMakeHostilePdf(PKWHostilePdfKind kind)
{
    switch (kind) {
        case PKWHostilePdfKind::LongContentStream: return longContentStream();
        case PKWHostilePdfKind::InflatingContentStream: return inflatingContentStream();
        case PKWHostilePdfKind::HugeJpegImage: return PKWMakeCutJpegPdf(kHugeImageSide);
        case PKWHostilePdfKind::HugeJbig2Image: return hugeJbig2Image();
    }
    return {};
}
