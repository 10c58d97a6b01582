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


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    join = lambda name: os.path.join(folder, name)

    write_png_bomb(join("bomb.png"), 12000)
    write_zip_bomb(join("bomb.docx"), GIB // 2)
    write_sparse_text(join("sparse-10g.txt"), 10 * GIB)
    write(join("deep.html"), b"<div>" * 200000 + b"deep" + b"</div>" * 200000)
    write(join("deep.rtf"), b"{\\rtf1 " + b"{" * 200000 + b"deep" + b"}" * 200000 + b"}")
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
