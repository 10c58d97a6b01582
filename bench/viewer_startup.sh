#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Viewer start to first painted frame for a text file, against a bare Qt window program, in the
# same run under one private Xvfb display (:97, or $BENCH_DISPLAY).
# Usage: bench/viewer_startup.sh BUILD-DIR [RUNS]
set -euo pipefail
build=${1:?usage: viewer_startup.sh BUILD-DIR [RUNS]}
runs=${2:-30}
ours="$build/bench/viewer_first_paint"
peer="$build/bench/bare_window_first_paint"
sample="$(cd "$(dirname "$0")/.." && pwd)/samples/welcome.txt"

display=${BENCH_DISPLAY:-:97}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb

median_ms() { # program args...: median wall time of $runs runs, in milliseconds
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

"$ours" "$sample" >/dev/null 2>&1 || true  # warm the caches for both
"$peer" >/dev/null 2>&1 || true
ours_ms=$(median_ms "$ours" "$sample")
peer_ms=$(median_ms "$peer")
ratio=$(awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN {printf "%.2f", a / b}')
printf '%-40s %10s %10s %7s %7s\n' what ours_ms peer_ms ratio target
printf '%-40s %10s %10s %7s %7s\n' "viewer start to first frame (text)" "$ours_ms" "$peer_ms" "$ratio" "1.50"
