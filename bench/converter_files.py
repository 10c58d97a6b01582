#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the converter benchmark's documents, each about 1 MB: a web page and an RTF file with
# the mix of markup real documents have (paragraphs, lists, tables, entities, non-ASCII and
# Japanese text). With PAGE_MB, only the web page, of that many megabytes.
# Usage: converter_files.py OUTPUT_FOLDER [PAGE_MB]
import sys
import os

TARGET = 1 << 20
out = sys.argv[1]
page_only = len(sys.argv) > 2
PAGE_TARGET = int(float(sys.argv[2]) * (1 << 20)) if page_only else TARGET
os.makedirs(out, exist_ok=True)

LATIN = ("The quarterly figures came in above the forecast, and the caf\u00e9 on the corner "
         "stayed open late \u2014 \u201cbusiness as usual\u201d, said the na\u00efve manager. ")
JAPANESE = "日本語の段落です。ひらがな、カタカナ、漢字が混ざった文章を変換します。"


def html_block(n):
    return (f"<h2>Section {n}</h2>\n<p>{LATIN * 3}<b>bold</b> and <i>italic</i> &amp; "
            f"&lt;entities&gt; &eacute;&nbsp;&#8212;</p>\n<p>{JAPANESE * 2}</p>\n"
            "<ul><li>First item</li><li>Second item with <a href=\"#x\">a link</a></li></ul>\n"
            "<table><tr><th>Region</th><th>Sales</th></tr><tr><td>North</td><td>12</td></tr>"
            "<tr><td>South</td><td>34</td></tr></table>\n<!-- a comment -->\n"
            "<script>var ignored = 1;</script>\n")


page = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Benchmark</title>"
        "<style>p { margin: 0 }</style></head><body>\n"]
size, n = 0, 0
while size < PAGE_TARGET:
    block = html_block(n)
    page.append(block)
    size += len(block.encode())
    n += 1
page.append("</body></html>\n")
with open(os.path.join(out, "page.html"), "wb") as f:
    f.write("".join(page).encode())
if page_only:
    sys.exit(0)


def rtf_escape(text):
    parts = []
    for ch in text:
        code = ord(ch)
        if ch in "\\{}":
            parts.append("\\" + ch)
        elif code < 0x80:
            parts.append(ch)
        elif code < 0x100:
            parts.append("\\'%02x" % code)
        else:
            parts.append("\\u%d?" % (code if code < 0x8000 else code - 0x10000))
    return "".join(parts)


rtf = [r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman\fcharset0 Times New Roman;}"
       r"{\f1\fnil\fcharset128 MS Mincho;}}{\colortbl;\red0\green0\blue0;\red255\green0\blue0;}"
       r"{\stylesheet{\s0 Normal;}}{\info{\title Benchmark}}" "\n"]
size, n = 0, 0
while size < TARGET:
    block = (r"\pard\plain\s0\f0\fs24 {\b Section %d}\par " % n + rtf_escape(LATIN * 3)
             + r"{\cf2 red} {\i italic}\par " "\n"
             + r"{\f1 " + rtf_escape(JAPANESE * 2) + r"}\par " "\n"
             + r"{\field{\*\fldinst HYPERLINK \"http://example.com\"}{\fldrslt link}}\tab "
             r"end\line next\par " "\n"
             r"\trowd\cellx2000\cellx4000\intbl North\cell 12\cell\row "
             r"\intbl South\cell 34\cell\row\pard " "\n")
    rtf.append(block)
    size += len(block)
    n += 1
rtf.append("}\n")
with open(os.path.join(out, "document.rtf"), "w") as f:
    f.write("".join(rtf))
