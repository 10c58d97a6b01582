#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Compares the converter's words with its Debian peers' on the same documents: layout may
# differ, the words should not. For each document and peer it prints how many of the peer's
# words ours has, how many of ours the peer has, and a few words found by only one side.
# Usage: bench/converter_peer_words.py TEXTUTIL DOCUMENT...
import collections
import re
import shutil
import subprocess
import sys

PEERS = {
    "html": [["html2text", "-utf8"], ["w3m", "-dump", "-T", "text/html", "-O", "UTF-8"]],
    "htm": [["html2text", "-utf8"], ["w3m", "-dump", "-T", "text/html", "-O", "UTF-8"]],
    "rtf": [["unrtf", "--text"]],
    "doc": [["antiword", "-m", "UTF-8.txt"], ["catdoc", "-d", "utf-8"]],
}
WORD = re.compile(r"\w+", re.UNICODE)


def words(command):
    result = subprocess.run(command, capture_output=True)
    text = result.stdout.decode("utf-8", errors="replace")
    if command[0] == "unrtf":  # its header of document properties is not the document
        text = text.split("-----------------\n", 1)[-1]
    return collections.Counter(w.lower() for w in WORD.findall(text))


def share(a, b):
    total = sum(a.values())
    return 100.0 * sum((a & b).values()) / total if total else 100.0


textutil = sys.argv[1]
for document in sys.argv[2:]:
    extension = document.rsplit(".", 1)[-1].lower()
    ours = words([textutil, "-convert", "txt", "-stdout", "--", document])
    for peer in PEERS.get(extension, []):
        if shutil.which(peer[0]) is None:
            continue
        theirs = words(peer + [document])
        only_theirs = [w for w, _ in (theirs - ours).most_common(6)]
        only_ours = [w for w, _ in (ours - theirs).most_common(6)]
        print(f"{document.rsplit('/', 1)[-1]:28} {peer[0]:9} words {sum(ours.values()):6}/"
              f"{sum(theirs.values()):6}  peer's in ours {share(theirs, ours):5.1f}%  "
              f"ours in peer's {share(ours, theirs):5.1f}%")
        print(f"{'':28} only peer: {' '.join(only_theirs)}")
        print(f"{'':28} only ours: {' '.join(only_ours)}")
