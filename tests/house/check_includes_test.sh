#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The include-rule check itself: a tree that keeps the rule passes, and each kind of breach
# (an include from above, an OS header outside platform/linux/, Qt Widgets in the agent, the
# program reaching into the converter) fails it with the file and line named.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform/linux,classify,text,preview,agent,app,converter}
good() {
    printf '#include "platform/Log.h"\n#include <QString>\n' >"$tree/classify/Kind.cpp"
    printf '#include <unistd.h>\n#include <QMessageBox>\n' >"$tree/platform/linux/Real.cpp"
    printf '#include "classify/Kind.h"\n#include <poppler-page.h>\n' >"$tree/text/Text.cpp"
    printf '#include "text/Text.h"\n#include <QWidget>\n' >"$tree/preview/Window.h"
    printf '#include "converter/Reader.h"\n#include <sys/mman.h>\n' >"$tree/converter/Main.cpp"
    printf '#include "preview/Window.h"\n' >"$tree/agent/Agent.cpp"
}
failures=0
expect() {  # expect STATUS TEXT: the check exits with STATUS and prints TEXT
    local output status
    output=$("$check" "$tree" 2>&1)
    status=$?
    if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$output"; then
        echo "FAILED: wanted exit $1 and '$2', got exit $status:" >&2
        echo "$output" >&2
        failures=$((failures + 1))
    fi
}
good
expect 0 "every include keeps the rule"
printf '#include "preview/PreviewController.h"\n' >"$tree/text/Text.cpp"
expect 1 "text/Text.cpp:1: text/ includes preview/PreviewController.h from above it"
good
printf '#include "agent/Agent.h"\n' >"$tree/platform/Port.h"
expect 1 "platform/Port.h:1: platform/ includes agent/Agent.h from above it"
good
printf '#include <QString>\n#include <dirent.h>\n' >"$tree/classify/Kind.cpp"
expect 1 "classify/Kind.cpp:2: OS header <dirent.h> outside platform/linux/"
good
printf '#include <xcb/xcb.h>\n' >"$tree/platform/Port.h"
expect 1 "platform/Port.h:1: OS header <xcb/xcb.h> outside platform/linux/"
good
printf '#include <QMenu>\n' >"$tree/agent/Agent.cpp"
expect 1 "agent/Agent.cpp:1: Qt Widgets <QMenu> in agent/"
good
printf '#include "converter/Reader.h"\n' >"$tree/app/Main.cpp"
expect 1 "app/Main.cpp:1: app/ includes converter/Reader.h from above it"
[ "$failures" -eq 0 ] && echo "check-includes test: every case as expected"
[ "$failures" -eq 0 ]
