#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AT-SPI keystroke listener on Wayland, per native file manager: whether a synchronous
# listener for plain Space sees the presses, whether its "consumed" answer stops the file
# manager acting on Space, whether a space typed into a text field is seen too, and the time
# from the key leaving the virtual keyboard to the listener (median and maximum).
#
# Last, how long a stopped listener holds a press from Thunar (STOPPED_ONLY=1: only that).
# FILE_MANAGERS="Thunar Dolphin" measures only those. PROBE_OPTIONS=--no-focus-events has the
# listener listen to no events (Qt's bridge then forwards no keys).
# Usage: bench/atspi_key_listener.sh PROBE [PRESSES]
#   PROBE: the built atspi_key_listener_probe (BUILD_DIR/bench/atspi_key_listener_probe).
# Needs sway, wtype, grim, ImageMagick's compare, strace, dbus-daemon, at-spi2-core and the file
# managers (scripts/install-deps).
#
# The session: a headless sway in a user namespace (sway refuses root), no X display, a private
# session bus and the accessibility bus with the accessibility setting on. One wtype stays
# connected all along, so the seat keeps a keyboard: without one, every wtype's own keyboard
# appears and goes, and the client's first key after it appears is lost. The moment a key
# leaves wtype is its sendmsg system call after the sleep before it (strace -ttt).
set -euo pipefail

probe=$(realpath "$1")
presses=${2:-20}
root=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    sleep 0.5
    rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root"/{runtime,home/files,config,data,cache}
chmod 700 "$root/runtime"
for name in a b c d; do echo "$name" > "$root/home/files/$name.txt"; done
export XDG_RUNTIME_DIR="$root/runtime" HOME="$root/home" XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" GSETTINGS_BACKEND=memory
export SWAYSOCK="$root/runtime/sway-ipc.sock"
unset DISPLAY WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS NO_AT_BRIDGE QT_QPA_PLATFORM GDK_BACKEND
printf 'xwayland disable\noutput HEADLESS-1 resolution 1280x800\n' > "$root/sway.conf"

WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    unshare --user --map-user=1000 --map-group=1000 sway -c "$root/sway.conf" \
    > "$root/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    socket=$(find "$root/runtime" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' | head -1)
    [ -n "$socket" ] && break
    sleep 0.1
done
export WAYLAND_DISPLAY=$(basename "$socket")
dbus-daemon --session --nofork --print-address=1 > "$root/bus" 2> "$root/dbus.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$root/bus")
/usr/libexec/at-spi-bus-launcher > "$root/a11y.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress > /dev/null 2>&1 && break
    sleep 0.1
done
for property in IsEnabled ScreenReaderEnabled; do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.freedesktop.DBus.Properties.Set org.a11y.Status "$property" '<true>' > /dev/null
done
wtype -s 100000000 &
pids+=($!)
sleep 0.5

# key NAME: types one key, and prints when it left wtype (seconds, the realtime clock).
key() {
    strace -ttt -e trace=sendmsg,clock_nanosleep -o "$root/strace" wtype -s 50 -k "$1"
    awk '/clock_nanosleep/ { slept = 1; next } slept && /sendmsg/ { print $1; exit }' "$root/strace"
}

# listen SECONDS [--consume]: the probe in the background, its lines in $root/listener.
listen() {
    # shellcheck disable=SC2086
    "$probe" listen ${PROBE_OPTIONS:-} ${2:-} "$1" > "$root/listener" 2>&1 &
    listener=$!
    for _ in $(seq 50); do grep -q listening "$root/listener" && break; sleep 0.1; done
}

# shot: a screenshot to compare the next one with. effect APP: what a key did since the shot,
# as the screen and the accessibility bus show it: how many pixels changed, and the focused
# text field's content, if any (Thunar's type-ahead field, PCManFM-Qt's filter bar...).
shot() {
    grim "$root/before.png"
}
effect() {
    grim "$root/after.png"
    local changed
    changed=$(compare -metric AE "$root/before.png" "$root/after.png" null: 2>&1 || true)
    echo "$changed px, $("$probe" text "$1" || true)"
}

# measure NAME APP TEXT-KEYS COMMAND...: TEXT-KEYS (wtype's arguments) put the focus in a text
# field and type a space there.
measure() {
    local name=$1 app=$2 textKeys=$3
    shift 3
    case " ${FILE_MANAGERS:-$name} " in *" $name "*) ;; *) return 0 ;; esac
    "$@" > "$root/$app.log" 2>&1 &
    local pid=$!
    pids+=($pid)
    for _ in $(seq 100); do
        swaymsg -t get_tree 2>/dev/null | grep -qi "\"app_id\": \"[^\"]*$app" && break
        sleep 0.1
    done
    sleep 3
    # Seen, and the effect of a passed press.
    listen 2
    shot
    key space > /dev/null
    sleep 0.6
    local seen passed consumed typed latencies
    seen=$(grep -c '^event press 32' "$root/listener" || true)
    passed=$(effect "$app")
    wait "$listener" || true
    key Escape > /dev/null
    sleep 0.6
    # The effect of a consumed press.
    listen 2 --consume
    shot
    key space > /dev/null
    sleep 0.6
    consumed=$(effect "$app")
    wait "$listener" || true
    # A space typed into a text field, from one keyboard: seen, and kept.
    listen 3
    # shellcheck disable=SC2086
    wtype $textKeys
    sleep 0.5
    typed="$(grep -c '^event press 32' "$root/listener" || true) seen, $("$probe" text "$app" || true)"
    wait "$listener" || true
    key Escape > /dev/null
    key Escape > /dev/null
    # Latency over the presses.
    listen $((presses / 2 + 5))
    : > "$root/sent"
    for _ in $(seq "$presses"); do key space >> "$root/sent"; sleep 0.2; key Escape > /dev/null; done
    wait "$listener" || true
    latencies=$(paste <(cat "$root/sent") <(grep '^event press 32' "$root/listener" | awk '{print $6}') |
        awk 'NF == 2 { printf "%.2f\n", ($2 - $1) * 1000 }' | sort -n)
    local count median max
    count=$(echo "$latencies" | grep -c . || true)
    median=$(echo "$latencies" | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
    max=$(echo "$latencies" | tail -1)
    printf '%-12s | %-5s | passed: %-22s | consumed: %-22s | text field: %-22s | %s/%s presses seen, median %s ms, max %s ms\n' \
        "$name" "$([ "$seen" -gt 0 ] && echo yes || echo no)" "$passed" "$consumed" "$typed" \
        "$count" "$presses" "${median:--}" "${max:--}"
    kill "$pid" 2>/dev/null || true
    sleep 1
}

# stopped NAME APP COMMAND...: how long a stopped listener (SIGSTOP, as a stopped or frozen owner)
# holds a Space press from the file manager: from the key to its type-ahead field holding it.
stopped() {
    local name=$1 app=$2
    shift 2
    "$@" > "$root/$app.log" 2>&1 &
    local pid=$!
    pids+=($pid)
    for _ in $(seq 100); do
        swaymsg -t get_tree 2>/dev/null | grep -qi "\"app_id\": \"[^\"]*$app" && break
        sleep 0.1
    done
    sleep 3
    listen 60 --consume
    kill -STOP "$listener"
    local sent arrived
    sent=$(date +%s.%N)
    wtype -k space
    until "$probe" text "$app" | grep -q "' '"; do
        sleep 0.05
        if awk -v now="$(date +%s.%N)" -v sent="$sent" 'BEGIN { exit !(now - sent > 30) }'; then
            break
        fi
    done
    arrived=$(date +%s.%N)
    printf '%-12s | a stopped listener held Space for %.0f ms\n' "$name" \
        "$(awk -v a="$arrived" -v s="$sent" 'BEGIN { print (a - s) * 1000 }')"
    kill -KILL "$listener"
    wait "$listener" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    sleep 1
}

if [ "${STOPPED_ONLY:-}" = 1 ]; then
    stopped Thunar thunar env GDK_BACKEND=wayland thunar "$HOME/files"
    exit 0
fi

echo "file manager | seen | Space passed on | Space consumed | space in a text field | latency"
# the location bar, its text kept, and a space at its end
locationBar="-M ctrl -k l -m ctrl -s 400 -k End -k space"
measure Thunar thunar "$locationBar" env GDK_BACKEND=wayland thunar "$HOME/files"
measure Nemo nemo "$locationBar" env GDK_BACKEND=wayland nemo --no-desktop "$HOME/files"
measure PCManFM-Qt pcmanfm-qt "$locationBar" env QT_QPA_PLATFORM=wayland pcmanfm-qt "$HOME/files"
measure Dolphin dolphin "$locationBar" env QT_QPA_PLATFORM=wayland dolphin --new-window "$HOME/files"
measure Nautilus nautilus "$locationBar" env GDK_BACKEND=wayland nautilus --new-window "$HOME/files"
stopped Thunar thunar env GDK_BACKEND=wayland thunar "$HOME/files"
