#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The converter on web pages of 1, 5 and 20 MB (bench/converter_files.py): the time until the
# preview has its content, and the converter's peak memory. The preview reads the converter's
# output up to its cap (kPKWTextutilOutputCap, 1 MiB) and stops it there, so the time to
# content is the converter's run cut at 1 MiB of output (head -c), against the 1 MB page's in
# the same run, pages in turn; the peak resident memory is the kernel's for the whole
# conversion to the end (GNU time), against a budget of 32 MiB.
# Usage: bench/converter_sizes.sh TEXTUTIL [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
textutil=${1:?usage: converter_sizes.sh TEXTUTIL [RUNS]}
runs=${2:-9}
cap=1048576
budget_kib=32768
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for mb in 1 5 20; do
    mkdir "$work/$mb"
    python3 "$here/converter_files.py" "$work/$mb" "$mb"
done

content_us() { # PAGE: one run until the preview's cap or the end, in microseconds
    local start end
    start=${EPOCHREALTIME/[.,]/}
    "$textutil" -convert txt -stdout -- "$1" 2>/dev/null | head -c "$cap" > /dev/null
    end=${EPOCHREALTIME/[.,]/}
    echo $((end - start))
}
median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'; }

declare -A times
for _ in $(seq "$runs"); do
    for mb in 1 5 20; do
        times[$mb]+="$(content_us "$work/$mb/page.html") "
    done
done
one=$(printf '%s\n' ${times[1]} | median)
printf '%-44s %10s %10s %7s %7s\n' what ours peer ratio target
for mb in 5 20; do
    ms=$(printf '%s\n' ${times[$mb]} | median)
    printf '%-44s %10s %10s %7s %7s\n' "converter, $mb MB page to content (ms)" "$ms" "$one" \
        "$(awk -v a="$ms" -v b="$one" 'BEGIN {printf "%.2f", a / b}')" 1.50
done
for mb in 1 5 20; do
    peak=0
    for _ in 1 2 3; do
        kib=$(/usr/bin/time -f %M "$textutil" -convert txt -stdout -- "$work/$mb/page.html" \
            2>&1 >/dev/null | tail -1)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    printf '%-44s %10s %10s %7s %7s\n' "converter peak memory, $mb MB page (KiB)" "$peak" \
        "$budget_kib" "$(awk -v a="$peak" -v b="$budget_kib" 'BEGIN {printf "%.2f", a / b}')" 1.00
done
