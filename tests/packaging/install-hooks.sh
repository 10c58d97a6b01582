#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# packaging/peekwell-install-hooks against scratch homes: the hooks it writes, a second run that
# changes nothing, the user's own actions and shortcuts kept through an install and a removal
# (which gives back the files as they were, byte for byte), and the files it must not touch.
# Usage: install-hooks.sh SOURCE-DIR
set -euo pipefail
source_dir=${1:?usage: install-hooks.sh SOURCE-DIR}
installer="$source_dir/packaging/peekwell-install-hooks"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $case_name: $*" >&2
    failures=$((failures + 1))
}

# A fresh home for each case, the XDG folders at their defaults.
new_home() {
    case_name=$1
    home="$scratch/$case_name"
    mkdir -p "$home"
    config="$home/.config"
    data="$home/.local/share"
    uca="$config/Thunar/uca.xml"
    accels="$config/Thunar/accels.scm"
    service_menu="$data/kio/servicemenus/peekwell-preview.desktop"
    nemo_action="$data/nemo/actions/peekwell-preview.nemo_action"
}

run_installer() {
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" sh "$installer" "$@"
}

# Every file under the home with its mode and checksum: the state a second run must keep.
snapshot() {
    (cd "$home" && find . -type f -printf '%m %p\n' | sort && find . -type f -exec md5sum {} + |
        sort -k2)
}

count() {
    grep -c -F -- "$1" "$2" || true
}

expect_count() {
    local expected=$1 needle=$2 file=$3
    local actual
    actual=$(count "$needle" "$file")
    [ "$actual" = "$expected" ] || fail "$file holds '$needle' $actual times, not $expected"
}

well_formed() {
    xmllint --noout "$1" 2>/dev/null || fail "$1 is not well-formed XML"
}

ours_id='<unique-id>peekwell-preview</unique-id>'
ours_accel='(gtk_accel_path "<Actions>/ThunarActions/uca-action-peekwell-preview" "space")'

# A user's files as Thunar 4.18 writes them.
write_user_files() {
    mkdir -p "$config/Thunar" "$data/nemo/actions" "$data/kio/servicemenus"
    cat >"$uca" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<submenu></submenu>
	<unique-id>1600000000000000-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Example for a custom action</description>
	<range></range>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<action>
	<icon></icon>
	<name>Mine &amp; only mine</name>
	<submenu></submenu>
	<unique-id>1700000000000000-2</unique-id>
	<command>echo %F</command>
	<description>peekwell-preview in a description is not an id</description>
	<range></range>
	<patterns>*.txt</patterns>
	<text-files/>
</action>
</actions>
EOF
    cat >"$accels" <<'EOF'
; thunar GtkAccelMap rc-file         -*- scheme -*-
; this file is an automated accelerator map dump
;
; (gtk_accel_path "<Actions>/ThunarStandardView/select-all-files" "<Primary>a")
(gtk_accel_path "<Actions>/ThunarActions/uca-action-1700000000000000-2" "<Primary><Shift>e")
(gtk_accel_path "<Actions>/ThunarWindow/close-tab" "<Primary>w")
EOF
    printf '[Nemo Action]\nName=Mine\nExec=echo %%F\nSelection=s\nExtensions=any;\n' \
        >"$data/nemo/actions/mine.nemo_action"
    printf '[Desktop Entry]\nType=Service\nMimeType=all/all;\nActions=mine;\n' \
        >"$data/kio/servicemenus/mine.desktop"
    chmod 600 "$uca"
}

# --- An empty home: each hook once, in the form its file manager reads. ---
new_home empty
run_installer || fail "exit status $?"
well_formed "$uca"
expect_count 1 "$ours_id" "$uca"
expect_count 1 "<command>peekwell --toggle %f</command>" "$uca"
expect_count 1 "$ours_accel" "$accels"
[ -x "$service_menu" ] || fail "the service menu is not executable"
expect_count 1 "Exec=peekwell --toggle %f" "$service_menu"
expect_count 1 "Exec=peekwell --toggle %F" "$nemo_action"
expect_count 1 "Actions=peekwell-preview;" "$service_menu"
expect_count 1 "[Desktop Action peekwell-preview]" "$service_menu"
before=$(snapshot)
run_installer || fail "second run: exit status $?"
[ "$(snapshot)" = "$before" ] || fail "a second run changed the files"
run_installer --remove || fail "--remove: exit status $?"
{ [ ! -e "$service_menu" ] && [ ! -e "$nemo_action" ]; } || fail "--remove left a file of ours"
expect_count 0 "peekwell" "$uca"
expect_count 0 "peekwell" "$accels"
well_formed "$uca"

# --- The user's own files: kept through the install, given back by the removal. ---
new_home user
write_user_files
original=$(snapshot)
cp "$uca" "$scratch/user-uca.xml"
run_installer || fail "exit status $?"
well_formed "$uca"
expect_count 1 "$ours_id" "$uca"
expect_count 1 "<unique-id>1600000000000000-1</unique-id>" "$uca"
expect_count 1 "<name>Mine &amp; only mine</name>" "$uca"
expect_count 1 "$ours_accel" "$accels"
expect_count 1 '"<Primary><Shift>e")' "$accels"
[ "$(stat -c %a "$uca")" = 600 ] || fail "uca.xml lost its mode 600"
# The user's actions come first and unchanged; ours follows them.
[ "$(grep -n -F "$ours_id" "$uca" | cut -d: -f1)" -gt 24 ] || fail "ours is not after the user's"
head -n 25 "$uca" | cmp -s - <(head -n 25 "$scratch/user-uca.xml") ||
    fail "the user's actions changed"
installed=$(snapshot)
run_installer || fail "second run: exit status $?"
[ "$(snapshot)" = "$installed" ] || fail "a second run changed the files"
run_installer --remove || fail "--remove: exit status $?"
[ "$(snapshot)" = "$original" ] || fail "install and removal did not give the user's files back"

# --- An older action of ours among the user's: replaced where it stands. ---
new_home replaced
write_user_files
run_installer thunar
sed -i 's|peekwell --toggle %f|/opt/old/peekwell --toggle %f|' "$uca"
# The user's second action moved after ours, by hand.
awk '/<action>/ { n++ } n == 2 && !done { held = held $0 "\n"; if (/<\/action>/) { n = 99; done = 1 }; next }
     /<\/actions>/ { printf "%s", held } { print }' "$uca" >"$uca.new" && mv "$uca.new" "$uca"
sed -i "1i (gtk_accel_path \"<Actions>/ThunarActions/uca-action-peekwell-preview\" \"F3\")" "$accels"
run_installer thunar || fail "exit status $?"
well_formed "$uca"
expect_count 1 "$ours_id" "$uca"
expect_count 0 "/opt/old" "$uca"
ids=$(grep -o '<unique-id>[^<]*' "$uca" | cut -d'>' -f2 | tr '\n' ' ')
[ "$ids" = "1600000000000000-1 peekwell-preview 1700000000000000-2 " ] ||
    fail "the actions' order changed: $ids"
expect_count 1 "uca-action-peekwell-preview" "$accels"
[ "$(head -n 1 "$accels")" = "$ours_accel" ] || fail "the accelerator did not stay in its place"

# --- Thunar's commented form of our accelerator is ours too. ---
new_home commented
mkdir -p "$config/Thunar"
echo '; (gtk_accel_path "<Actions>/ThunarActions/uca-action-peekwell-preview" "")' >"$accels"
run_installer thunar || fail "exit status $?"
expect_count 1 "uca-action-peekwell-preview" "$accels"
expect_count 1 "$ours_accel" "$accels"

# --- An empty list written as one element. ---
new_home self-closing
mkdir -p "$config/Thunar"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions/>\n' >"$uca"
run_installer thunar || fail "exit status $?"
well_formed "$uca"
expect_count 1 "$ours_id" "$uca"

# --- Files it must not change: left as they are, the other hooks set up, status 1. ---
new_home not-ours
mkdir -p "$config/Thunar" "$(dirname "$service_menu")"
echo 'not a list of actions' >"$uca"
printf '[Desktop Entry]\nName=Some one else\n' >"$service_menu"
kept=$(md5sum "$uca" "$service_menu")
status=0
run_installer 2>"$scratch/not-ours.err" || status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1"
[ "$(md5sum "$uca" "$service_menu")" = "$kept" ] || fail "a file not ours changed"
expect_count 1 "Exec=peekwell --toggle %F" "$nemo_action"
expect_count 1 "uca.xml holds no list of actions" "$scratch/not-ours.err"
expect_count 1 "peekwell-preview.desktop is not Peekwell's" "$scratch/not-ours.err"
status=0
run_installer --remove 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "--remove: exit status $status, not 1"
[ "$(md5sum "$uca" "$service_menu")" = "$kept" ] || fail "--remove changed a file not ours"
[ ! -e "$nemo_action" ] || fail "--remove left the Nemo action"

# --- Names pick the file managers; the XDG folders are followed. ---
new_home picked
env XDG_CONFIG_HOME="$home/conf" XDG_DATA_HOME="$home/data" HOME="$home" sh "$installer" dolphin ||
    fail "exit status $?"
[ -x "$home/data/kio/servicemenus/peekwell-preview.desktop" ] || fail "no service menu in XDG_DATA_HOME"
[ "$(find "$home" -type f | wc -l)" = 1 ] || fail "more than Dolphin's hook was written"

# --- A removal where nothing was installed writes nothing. ---
new_home nothing
run_installer --remove || fail "exit status $?"
[ -z "$(find "$home" -mindepth 1)" ] || fail "--remove made files"

# --- The command line. ---
new_home usage
status=0
run_installer --frobnicate 2>"$scratch/usage.err" || status=$?
[ "$status" = 2 ] || fail "an unknown argument: exit status $status, not 2"
expect_count 1 "unknown argument '--frobnicate'" "$scratch/usage.err"
run_installer --help | head -n 1 | grep -q '^Usage: peekwell-install-hooks' || fail "no usage line"
[ -z "$(find "$home" -mindepth 1)" ] || fail "the command line's answers made files"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "hooks installer: all cases pass"
