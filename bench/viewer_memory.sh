#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory (VmHWM) of the whole viewer process showing a 6000 x 4000 JPEG and a
# 10 000 x 8000 PNG, against the same process showing a small text file, in the same run.
# Usage: bench/viewer_memory.sh BUILD-DIR [SETTLE-SECONDS]
# Runs on Qt's offscreen platform unless DISPLAY is set (then on that X display).
set -euo pipefail
build=${1:?usage: viewer_memory.sh BUILD-DIR [SETTLE-SECONDS]}
settle=${2:-3}
viewer="$build/peekwell"
files="$build/bench/image_bench_files"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

"$files" "$work"
printf 'A small text file.\n' >"$work/small.txt"

# peak_kib FILE: the viewer's high-water resident size once it has shown FILE and settled.
peak_kib() {
    "$viewer" "$1" >/dev/null 2>"$work/viewer.log" &
    local pid=$!
    sleep "$settle"
    local peak
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # A failed preview would be cheap: say so rather than print a flattering figure.
    if grep -q '^Peekwell: ' "$work/viewer.log"; then
        echo "viewer_memory: no preview of $1: $(grep '^Peekwell: ' "$work/viewer.log")" >&2
        exit 1
    fi
    echo "${peak:-0}"
}

peak_kib "$work/small.txt" >/dev/null  # warm the caches for all three
text_kib=$(peak_kib "$work/small.txt")
printf '%-32s %10s %10s %7s %7s\n' what ours_kib text_kib ratio target
for picture in photo.jpg large.png; do
    ours_kib=$(peak_kib "$work/$picture")
    ratio=$(awk -v a="$ours_kib" -v b="$text_kib" 'BEGIN {printf "%.2f", a / b}')
    printf '%-32s %10s %10s %7s %7s\n' "viewer peak memory ($picture)" "$ours_kib" "$text_kib" \
        "$ratio" "1.30"
done
