#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Viewer start to content against its peers, under one private Xvfb display (:97, or
# $BENCH_DISPLAY) with a private session bus, as a desktop session has one. Each row's two
# programs run in turn, run after run, and each figure is the median wall time:
#   first frame of a short text        the viewer (bench/viewer_first_paint) / a bare Qt label
#   content of a 64 KiB text           the viewer / a bare QPlainTextEdit with the same text
#   content of a one-page PDF          the viewer (until the page is painted) / a bare empty widget
#   content of a 1000 x 1000 JPEG      peekwell / feh, both until the picture's centre is on
#                                      the screen (bench/content_shown); and, for the floor
#                                      of any Qt program, a bare Qt picture viewer (a label)
#                                      / feh, in the same way
# Usage: bench/viewer_startup.sh BUILD-DIR [RUNS]
set -euo pipefail
build=${1:?usage: viewer_startup.sh BUILD-DIR [RUNS]}
runs=${2:-30}
ours="$build/bench/viewer_first_paint"
bare="$build/bench/bare_window_first_paint"
shown="$build/bench/content_shown"
root="$(cd "$(dirname "$0")/.." && pwd)"
sample="$root/samples/welcome.txt"

work=$(mktemp -d)
display=${BENCH_DISPLAY:-:97}
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
bus_pid=
cleanup() {
    kill $xvfb 2>/dev/null || true
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
if command -v dbus-daemon >/dev/null; then
    read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork \
        --print-address=1 --print-pid=1 | paste -s -d ' ')
    export DBUS_SESSION_BUS_ADDRESS
fi
"$build/bench/viewer_bench_files" "$work"

ms_of() { # program args...: one run's wall time in microseconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
}

median() { # microsecond figures on stdin -> median in ms
    sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

# row WHAT TARGET TIMER -- OURS... -- PEER...: both programs in turn, $runs times.
row() {
    local what=$1 target=$2 timer=$3
    shift 4
    local ours_cmd=() peer_cmd=()
    while [ "$1" != -- ]; do ours_cmd+=("$1"); shift; done
    shift
    peer_cmd=("$@")
    "$timer" "${ours_cmd[@]}" >/dev/null || true  # warm the caches for both
    "$timer" "${peer_cmd[@]}" >/dev/null || true
    local ours_times=() peer_times=()
    for _ in $(seq "$runs"); do
        ours_times+=("$("$timer" "${ours_cmd[@]}")")
        peer_times+=("$("$timer" "${peer_cmd[@]}")")
    done
    local ours_ms peer_ms ratio
    ours_ms=$(printf '%s\n' "${ours_times[@]}" | grep -v '^$' | median)
    peer_ms=$(printf '%s\n' "${peer_times[@]}" | grep -v '^$' | median)
    ratio=$(awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
    printf '%-44s %10s %10s %7s %7s\n' "$what" "$ours_ms" "$peer_ms" "$ratio" "$target"
}

# The colour at the centre of photo.jpg (bench/viewer_bench_files.cpp).
shown_us() {
    local ms
    ms=$("$shown" c81ea0 10000 "$@" 2>/dev/null) || return 0
    awk -v m="$ms" 'BEGIN {printf "%d\n", m * 1000}'
}

printf '%-44s %10s %10s %7s %7s\n' what ours_ms peer_ms ratio target
row "viewer start to first frame (text)" 1.50 ms_of -- "$ours" "$sample" -- "$bare"
row "viewer start to content, 64 KiB text" 1.20 ms_of -- "$ours" "$work/text.txt" -- \
    "$bare" "$work/text.txt"
row "viewer start to content, one-page PDF" 1.60 ms_of -- "$ours" "$work/page.pdf" -- \
    "$bare" empty
if command -v feh >/dev/null; then
    row "viewer start to content, 1 MP JPEG" 1.30 shown_us -- "$build/peekwell" \
        "$work/photo.jpg" -- feh "$work/photo.jpg"
    row "bare Qt picture viewer to content, 1 MP JPEG" 1.30 shown_us -- "$bare" picture \
        "$work/photo.jpg" -- feh "$work/photo.jpg"
else
    echo "viewer start to content, 1 MP JPEG: feh is not installed" >&2
fi
