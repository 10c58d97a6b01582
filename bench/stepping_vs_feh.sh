#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The first arrow step of the viewer in a big folder, seen on the screen, against feh on the
# same folder and against the viewer's own step in a folder of 1 000 files. Under a private
# Xvfb display (:96, or $BENCH_DISPLAY) with a private session bus; each program shows
# IMG_1.JPG of a folder of 100 000 (or 1 000) files (bench/stepping_folder.h), the Right arrow
# is typed 300 ms after it is on the screen, and the time runs until IMG_4.JPG, the next picture
# in the folder's order, is on the screen (bench/content_shown --then-right). Programs in turn,
# run after run; medians.
# Usage: bench/stepping_vs_feh.sh BUILD-DIR [RUNS]
set -euo pipefail
build=${1:?usage: stepping_vs_feh.sh BUILD-DIR [RUNS]}
runs=${2:-10}
shown="$build/bench/content_shown"
work=$(mktemp -d)
display=${BENCH_DISPLAY:-:96}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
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
mkdir "$work/big" "$work/small"
"$build/bench/viewer_bench_files" --stepping "$work/big" 100000
"$build/bench/viewer_bench_files" --stepping "$work/small" 1000

# The colours of IMG_1.JPG and IMG_4.JPG (bench/viewer_bench_files.cpp).
step_us() {
    local ms
    ms=$("$shown" --then-right 32b432 1e64c8 20000 "$@" 2>/dev/null) || return 0
    awk -v m="$ms" 'BEGIN {printf "%d\n", m * 1000}'
}
median() { sort -n | grep -v '^$' | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

ours_big=() ours_small=() feh_big=()
have_feh=$(command -v feh || true)
for _ in $(seq "$runs"); do
    ours_big+=("$(step_us "$build/peekwell" "$work/big/IMG_1.JPG")")
    ours_small+=("$(step_us "$build/peekwell" "$work/small/IMG_1.JPG")")
    if [ -n "$have_feh" ]; then
        feh_big+=("$(step_us feh --version-sort --start-at "$work/big/IMG_1.JPG" "$work/big")")
    fi
done
big=$(printf '%s\n' "${ours_big[@]}" | median)
small=$(printf '%s\n' "${ours_small[@]}" | median)
printf '%-44s %10s %10s %7s %7s\n' what ours_ms peer_ms ratio target
if [ -n "$have_feh" ]; then
    feh=$(printf '%s\n' "${feh_big[@]}" | median)
    printf '%-44s %10s %10s %7s %7s\n' "first step on screen, 100 000 files, feh" "$big" "$feh" \
        "$(ratio "$big" "$feh")" 1.00
fi
printf '%-44s %10s %10s %7s %7s\n' "first step on screen, 100 000 files" "$big" "$small" \
    "$(ratio "$big" "$small")" 2.00
