#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The converter against its Debian peers on the same 1 MB documents, in one run: a web page
# (html2text, w3m -dump), an RTF file (unrtf --text) and a Word 97 document (antiword, catdoc).
# Each command runs RUNS times (default 9) with its output to /dev/null; the median wall time
# is reported with the peer's time as a multiple of ours (above 1: we are faster).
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

median_ms() {
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start end
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1 || true
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

report() {  # report FILE PEER-NAME PEER-COMMAND...
    local file=$1 name=$2
    shift 2
    if ! command -v "$1" > /dev/null; then
        printf '%-10s %-22s %s\n' "$(basename "$file")" "$name" "not installed"
        return
    fi
    local ours peer
    ours=$(median_ms "$textutil" -convert txt -stdout -- "$file")
    peer=$(median_ms "$@" "$file")
    printf '%-14s %8.1f ms   %-22s %8.1f ms   peer/ours %5.2f\n' "$(basename "$file")" \
        "$ours" "$name" "$peer" "$(echo "$peer / $ours" | bc -l)"
}

printf 'textutil: %s, %s runs each, median wall time\n' "$textutil" "$runs"
ls -l "$work"/page.html "$work"/document.rtf "$work"/document.doc | awk '{print "  " $9 ": " $5 " bytes"}'
report "$work/page.html" "html2text -utf8" html2text -utf8
report "$work/page.html" "w3m -dump" w3m -dump -T text/html -O UTF-8
report "$work/document.rtf" "unrtf --text" unrtf --text
report "$work/document.doc" "antiword -m UTF-8.txt" antiword -m UTF-8.txt
report "$work/document.doc" "catdoc -d utf-8" catdoc -d utf-8
