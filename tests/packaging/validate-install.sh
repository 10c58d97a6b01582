#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and validates what a desktop reads from it.
# Usage: validate-install.sh BUILD-DIR
set -euo pipefail
build=${1:?usage: validate-install.sh BUILD-DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
for entry in "$share/applications/io.peekwell.Peekwell.desktop" \
             "$share/peekwell/io.peekwell.Peekwell-agent.desktop"; do
    desktop-file-validate "$entry"
done
appstreamcli validate --no-net --pedantic "$share/metainfo/io.peekwell.Peekwell.metainfo.xml"
for path in bin/peekwell bin/peekwell-install-hooks \
            libexec/peekwell/textutil libexec/peekwell/textutil-html.so \
            libexec/peekwell/keygrab \
            libexec/peekwell/peekwell-pdf-page \
            share/man/man1/peekwell.1.gz share/man/man1/peekwell-install-hooks.1.gz \
            share/icons/hicolor/scalable/apps/io.peekwell.Peekwell.svg \
            share/icons/hicolor/48x48/apps/io.peekwell.Peekwell.png; do
    [ -e "$prefix/$path" ] || { echo "not installed: $path" >&2; exit 1; }
done
# The converter finds its HTML module where both were installed.
printf '<p>installed</p>' > "$prefix/page.html"
[ "$("$prefix/libexec/peekwell/textutil" -convert txt -stdout -- "$prefix/page.html")" = installed ] ||
    { echo "the installed converter cannot read a page" >&2; exit 1; }
[ -x "$prefix/bin/peekwell-install-hooks" ] ||
    { echo "the hooks' installer is not executable" >&2; exit 1; }
# The manual pages must render without warnings.
for page in peekwell peekwell-install-hooks; do
    if man -l --warnings -E UTF-8 "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null | grep .; then
        exit 1
    fi
done
echo "installed files valid"
