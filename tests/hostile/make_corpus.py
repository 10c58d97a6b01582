#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the part of the hostile corpus that cannot be checked in: bombs (small files that
# expand enormously), a 10 GiB sparse text file, FIFOs, device files, folders named like
# documents and file names with quotes, backslashes, line feeds, leading hyphens and invalid
# UTF-8. Everything goes into one folder, made at test time and removed afterwards.
# Usage: make_corpus.py FOLDER
import os
import struct
import sys
import zipfile
import zlib

GIB = 1 << 30


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png_bomb(path, side):
    """A real side x side RGB picture, all black: a few MB that decode to side² x 3 bytes."""
    row = b"\0" * (1 + 3 * side)  # filter byte, then the pixels
    packer = zlib.compressobj(1)  # the fastest level still makes it ~200x smaller
    data = bytearray()
    for _ in range(side):
        data += packer.compress(row)
    data += packer.flush()
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header))
        out.write(png_chunk(b"IDAT", bytes(data)) + png_chunk(b"IEND", b""))


def write_png_claiming_text(path, claimed):
    """An 8 x 6 picture whose text chunk, a few bytes long, claims claimed bytes."""
    rows = zlib.compress(b"\0\x55" * 6)
    text = b"date:create\0" + b"2026-12-21"
    header = struct.pack(">IIBBBBB", 8, 6, 1, 3, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header))
        out.write(png_chunk(b"PLTE", b"\0\0\0\xff\xff\xff") + png_chunk(b"IDAT", rows))
        out.write(struct.pack(">I", claimed) + b"tEXt" + text + b"\0\0\0\0")
        out.write(png_chunk(b"IEND", b""))


def write_zip_bomb(path, member_bytes):
    """An Office package whose document.xml inflates to member_bytes of one repeated run."""
    paragraph = b"<w:p><w:r><w:t>" + b"A" * 4000 + b"</w:t></w:r></w:p>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as package:
        package.writestr("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>")
        with package.open("word/document.xml", "w", force_zip64=True) as member:
            member.write(b"<?xml version=\"1.0\"?><w:document><w:body>")
            written = 0
            block = paragraph * 256
            while written < member_bytes:
                member.write(block)
                written += len(block)
            member.write(b"</w:body></w:document>")


def write_sparse_text(path, size):
    """Text at the start, then a hole up to size bytes: takes no disk space."""
    with open(path, "wb") as out:
        out.write(b"The first line of a very large log file.\n" * 2000)
        out.truncate(size)


def binary_plist(objects, top=0):
    """A binary property list of already encoded objects; a reference is written as "@N@" in
    an object's bytes, four bytes wide."""
    body = bytearray(b"bplist00")
    offsets = []
    for obj in objects:
        offsets.append(len(body))
        pieces = obj.split(b"@")
        for i, piece in enumerate(pieces):
            body += struct.pack(">I", int(piece)) if i % 2 else piece
    table = len(body)
    for offset in offsets:
        body += struct.pack(">Q", offset)
    body += struct.pack(">6xBBQQQ", 8, 4, len(objects), top, table)
    return bytes(body)


def plist_count(marker, count):
    if count < 15:
        return bytes([marker | count])
    return bytes([marker | 0x0F, 0x12]) + struct.pack(">I", count)


def plist_string(text):
    return plist_count(0x50, len(text)) + text


def plist_dict(keys, values):
    return plist_count(0xD0, len(keys)) + b"".join(b"@%d@" % r for r in keys + values)


def web_archive(extra_key, extra_objects):
    """A binary web archive whose root holds, beside its main resource, one more key whose value
    is extra_objects[0] (the others follow it)."""
    base = [
        plist_dict([1, 2], [3, 4]),  # root: WebMainResource, extra_key
        plist_string(b"WebMainResource"),
        plist_string(extra_key),
        plist_dict([5, 6], [7, 8]),  # the main resource
        b"",  # the extra value, filled in below
        plist_string(b"WebResourceData"),
        plist_string(b"WebResourceMIMEType"),
        plist_count(0x40, 13) + b"<p>bomb</p>\n\n",
        plist_string(b"text/html"),
    ]
    first = len(base)
    base[4] = extra_objects[0].replace(b"@NEXT@", b"@%d@" % first)
    shifted = [obj.replace(b"@NEXT@", b"@%d@" % (first + i + 1)) for i, obj in
               enumerate(extra_objects[1:])]
    return binary_plist(base + shifted)


def write_dag_archive(path, layers):
    """Each layer an array that refers twice to the next: libplist copies an object for every
    reference, so the tree it would build holds 2^layers objects."""
    arrays = [b"\xa2@NEXT@@NEXT@" for _ in range(layers)]
    write(path, web_archive(b"WebSubresources", arrays + [plist_string(b"leaf")]))


def write_deep_binary_archive(path, depth):
    """Arrays each holding the next, depth of them: libplist's reader recurses once a level."""
    arrays = [b"\xa1@NEXT@" for _ in range(depth)]
    write(path, web_archive(b"WebSubresources", arrays + [plist_string(b"leaf")]))


def write_deep_xml_archive(path, depth):
    """An XML web archive whose subresources nest depth arrays deep."""
    write(path, b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
          b"<key>WebMainResource</key><dict><key>WebResourceData</key>"
          b"<data>PHA+ZGVlcDwvcD4=</data><key>WebResourceMIMEType</key><string>text/html</string>"
          b"</dict><key>WebSubresources</key>" + b"<array>" * depth + b"</array>" * depth +
          b"</dict></plist>\n")


def compound_file(streams):
    """A compound file (512-byte sectors) holding the named streams, each at least 4096 bytes
    long so that none goes into the mini stream."""
    size = 512
    sectors, fat, entries = [], [], []
    for name, data in streams:
        assert len(data) >= 4096
        start, count = len(sectors), -(-len(data) // size)
        padded = data + b"\0" * (count * size - len(data))
        sectors += [padded[i * size:(i + 1) * size] for i in range(count)]
        fat += [start + i + 1 for i in range(count - 1)] + [0xFFFFFFFE]
        entries.append((name, 2, start, len(data)))

    def entry(name, kind, start, length, child=0xFFFFFFFF):
        encoded = (name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") +
                struct.pack("<HBBIII", len(encoded), kind, 1, 0xFFFFFFFF, 0xFFFFFFFF, child) +
                b"\0" * 36 + struct.pack("<IQ", start, length))

    directory = entry("Root Entry", 5, 0xFFFFFFFE, 0, child=1)
    directory += b"".join(entry(*e) for e in entries)
    directory = directory.ljust(-(-len(directory) // size) * size, b"\0")
    first_directory = len(sectors)
    count = len(directory) // size
    sectors += [directory[i * size:(i + 1) * size] for i in range(count)]
    fat += [first_directory + i + 1 for i in range(count - 1)] + [0xFFFFFFFE]
    fat_sectors = -(-(len(fat) + 1) // 127)
    first_fat = len(sectors)
    fat += [0xFFFFFFFD] * fat_sectors
    fat += [0xFFFFFFFF] * (fat_sectors * 128 - len(fat))
    table = struct.pack("<%dI" % len(fat), *fat)
    sectors += [table[i * size:(i + 1) * size] for i in range(fat_sectors)]
    difat = list(range(first_fat, first_fat + fat_sectors)) + [0xFFFFFFFF] * (109 - fat_sectors)
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16 +
              struct.pack("<HHHHH6xIIIIIIIII", 0x3E, 3, 0xFFFE, 9, 6, 0, fat_sectors,
                          first_directory, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0) +
              struct.pack("<109I", *difat))
    return header + b"".join(sectors)


def word_document(text, pieces, ccp_text):
    """A Word 97 document whose 8-bit text lies at offset 1024 of its WordDocument stream and
    whose piece table holds the (cp_start, cp_end, text offset) pieces, in the order given."""
    fib = bytearray(1024)
    struct.pack_into("<HHxxxxxxH", fib, 0, 0xA5EC, 0x00C1, 0x0200)  # 1Table
    struct.pack_into("<H", fib, 0x20, 14)  # csw, then 28 bytes
    struct.pack_into("<H", fib, 0x3E, 22)  # cslw, then 88 bytes
    struct.pack_into("<I", fib, 0x40 + 12, ccp_text)
    struct.pack_into("<H", fib, 0x98, 93)  # cbRgFcLcb
    cps = [p[0] for p in pieces] + [pieces[-1][1]]
    plc = struct.pack("<%dI" % len(cps), *cps)
    plc += b"".join(struct.pack("<HIH", 0, 0x40000000 | ((1024 + p[2]) * 2), 0) for p in pieces)
    clx = b"\x02" + struct.pack("<I", len(plc)) + plc
    struct.pack_into("<II", fib, 0x9A + 33 * 8, 0, len(clx))  # fcClx, lcbClx
    word = bytes(fib) + text
    table = clx.ljust(4096, b"\0")
    return compound_file([("WordDocument", word.ljust(4096, b"\0")), ("1Table", table)])


def write_piece_bomb(path, characters, pieces):
    """Every piece of the table repeats the same run of text: a small file, a huge text."""
    text = (b"Repeated words in a piece. " * (characters // 27 + 1))[:characters]
    table = [(i * characters, (i + 1) * characters, 0) for i in range(pieces)]
    write(path, word_document(text, table, characters * pieces))


def write_big_page(path, size):
    """A real page of short paragraphs, size bytes long."""
    paragraph = b"<p>One of very many short paragraphs of a very long page.</p>\n"
    with open(path, "wb") as out:
        out.write(b"<!DOCTYPE html><html><body>\n")
        block = paragraph * 16384
        written = 0
        while written < size:
            out.write(block)
            written += len(block)
        out.write(b"</body></html>\n")


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    join = lambda name: os.path.join(folder, name)

    write_png_bomb(join("bomb.png"), 12000)
    write_png_claiming_text(join("text-claims-2-gib.png"), 0x7FFFFFF0)
    write_zip_bomb(join("bomb.docx"), GIB // 2)
    write_sparse_text(join("sparse-10g.txt"), 10 * GIB)
    write(join("deep.html"), b"<div>" * 200000 + b"deep" + b"</div>" * 200000)
    write(join("deep.rtf"), b"{\\rtf1 " + b"{" * 200000 + b"deep" + b"}" * 200000 + b"}")
    write_dag_archive(join("dag.webarchive"), 64)
    write_deep_binary_archive(join("deep-binary.webarchive"), 200000)
    write_deep_xml_archive(join("deep-xml.webarchive"), 200000)
    write_piece_bomb(join("piece-bomb.doc"), 30000, 10000)
    write_big_page(join("big.html"), 250 << 20)
    for name in ("empty.jpg", "empty.pdf", "empty.txt", "empty.rtf", "empty.docx"):
        write(join(name), b"")

    for name in ("fifo.txt", "fifo.jpg", "fifo.pdf", "fifo.rtf", "fifo.docx"):
        os.mkfifo(join(name))
    for name in ("zero.txt", "zero.png", "zero.pdf", "zero.rtf", "zero.docx"):
        os.symlink("/dev/zero", join(name))
    for name in ("folder.txt", "folder.jpg", "folder.pdf", "folder.rtf", "folder.docx"):
        os.mkdir(join(name))
    try:  # a real character device (the null device's numbers); only root may make one
        os.mknod(join("device.txt"), 0o600 | 0o020000, os.makedev(1, 3))
    except PermissionError:
        pass

    text = b"A file with a hostile name.\n"
    write(join("quote\"and'apostrophe.txt"), text)
    write(join("back\\slash.txt"), text)
    write(join("line\nfeed.txt"), text)
    write(join("-leading-hyphen.txt"), text)
    write(os.fsencode(folder) + b"/invalid-\xff\xfe-utf8.txt", text)
    # A failing picture whose name holds a line feed: its log line must escape it.
    write(join("bad\nname.jpg"), b"\xff\xd8\xff\xe0 not a picture")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py FOLDER")
    main(sys.argv[1])
