#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The converter against its Debian peers on the same 1 MB documents, in one run: a web page
# (html2text, w3m -dump), an RTF file (unrtf --text) and a Word 97 document (antiword, catdoc).
# Each command runs RUNS times (default 9), ours and the peer's in turn, with its output to
# /dev/null; the median wall time is reported with the peer's time as a multiple of ours
# (above 1: we are faster).
# Usage: bench/converter_vs_peers.sh [TEXTUTIL] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
textutil=${1:-$here/../build/converter/textutil}
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/converter_files.py" "$work"
# Written once by a real word processor from a third of the same page.
gzip -dc "$here/converter_document.doc.gz" > "$work/document.doc"

# median_ms TIMES...: the median of times in microseconds, in milliseconds.
median_ms() {
    printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

report() {  # report FILE PEER-NAME PEER-COMMAND...
    local file=$1 name=$2
    shift 2
    if ! command -v "$1" > /dev/null; then
        printf '%-10s %-22s %s\n' "$(basename "$file")" "$name" "not installed"
        return
    fi
    # Ours and the peer's in turn, so that a burst of load on the machine falls on both. The
    # clock is bash's own (microseconds): starting date(1) around each run would add two
    # process starts to every figure, ours and the peer's alike.
    local ours=() peer=() start end i
    for ((i = 0; i < runs; i++)); do
        start=${EPOCHREALTIME/[.,]/}
        "$textutil" -convert txt -stdout -- "$file" > /dev/null 2>&1 || true
        end=${EPOCHREALTIME/[.,]/}
        ours+=($((end - start)))
        start=${EPOCHREALTIME/[.,]/}
        "$@" "$file" > /dev/null 2>&1 || true
        end=${EPOCHREALTIME/[.,]/}
        peer+=($((end - start)))
    done
    local oursMs peerMs
    oursMs=$(median_ms "${ours[@]}")
    peerMs=$(median_ms "${peer[@]}")
    printf '%-14s %8.1f ms   %-22s %8.1f ms   peer/ours %5.2f\n' "$(basename "$file")" \
        "$oursMs" "$name" "$peerMs" "$(echo "$peerMs / $oursMs" | bc -l)"
}

printf 'textutil: %s, %s runs each, median wall time\n' "$textutil" "$runs"
ls -l "$work"/page.html "$work"/document.rtf "$work"/document.doc | awk '{print "  " $9 ": " $5 " bytes"}'
report "$work/page.html" "html2text -utf8" html2text -utf8
report "$work/page.html" "w3m -dump" w3m -dump -T text/html -O UTF-8
report "$work/document.rtf" "unrtf --text" unrtf --text
report "$work/document.doc" "antiword -m UTF-8.txt" antiword -m UTF-8.txt
report "$work/document.doc" "catdoc -d utf-8" catdoc -d utf-8
