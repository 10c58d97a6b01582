#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installing Peekwell changes no default application: with a text editor's and a PDF viewer's
# entries beside the installed one (and no defaults chosen), the desktop still opens text and
# PDF files with them. The same check on a copy of the entry that claims those types names
# Peekwell, so the check itself is known to see a claim.
# Usage: desktop-defaults.sh BUILD-DIR
set -euo pipefail
build=${1:?usage: desktop-defaults.sh BUILD-DIR}
for tool in gio update-desktop-database; do
    if ! command -v "$tool" >/dev/null; then
        echo "desktop-defaults: needs $tool (scripts/install-deps)" >&2
        exit 1
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
entry="$scratch/prefix/share/applications/io.peekwell.Peekwell.desktop"
# The desktop passes over an entry whose program it cannot find.
export PATH="$scratch/prefix/bin:$PATH"

# One folder of entries, the user's: ours sorts before the others' names, which is where a
# claim would win when nobody chose a default.
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
# The system's MIME database, none of its applications.
export XDG_DATA_DIRS="$scratch/system"
mkdir -p "$XDG_DATA_DIRS"
ln -s /usr/share/mime "$XDG_DATA_DIRS/mime"
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps" "$XDG_CONFIG_HOME"
cat >"$apps/mousepad.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Text Editor
Exec=true %F
MimeType=text/plain;
ENTRY
cat >"$apps/zathura.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=PDF Viewer
Exec=true %f
MimeType=application/pdf;
ENTRY

default_for() { # type: the default application's desktop id, as gio names it
    gio mime "$1" | sed -n 's/^Default application for .*: \(.*\)$/\1/p'
}
check() { # label, expected text default, expected PDF default
    local text pdf
    text=$(default_for text/plain)
    pdf=$(default_for application/pdf)
    if [ "$text" != "$2" ] || [ "$pdf" != "$3" ]; then
        echo "desktop-defaults: $1: text/plain opens with '$text', application/pdf with '$pdf'" \
            "(expected '$2' and '$3')" >&2
        exit 1
    fi
}

# The desktop reads the types from the folder's cache, which a package's installation updates.
install_entry() { # file
    cp "$1" "$apps/io.peekwell.Peekwell.desktop"
    update-desktop-database "$apps"
}

install_entry "$entry"
check "the installed entry" mousepad.desktop zathura.desktop
# The desktop entry is still found, in the menu's Utility category.
gio info "$apps/io.peekwell.Peekwell.desktop" >/dev/null

{ cat "$entry"; echo 'MimeType=text/plain;application/pdf;'; } >"$scratch/claiming.desktop"
install_entry "$scratch/claiming.desktop"
check "an entry that claims the types" io.peekwell.Peekwell.desktop io.peekwell.Peekwell.desktop
echo "no default application taken"
