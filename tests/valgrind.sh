#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tests that open no window, once under valgrind's memcheck: any invalid access, use of
# an uninitialised value or bad free fails the run. Leaks are the sanitizer run's to find
# (LeakSanitizer), so memcheck does not look for them. The converter is checked too, in the
# processes its tests start. Needs a build without the sanitizers (valgrind cannot run those).
# Usage: tests/valgrind.sh [BUILD_DIR]   (default: build-valgrind, configured and built here
#        with just these tests)
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=${1:-build-valgrind}
programs=(tests/classify/classify_tests tests/converter/converter_tests
          tests/text/text_office_tests tests/text/text_tool_tests
          tests/agent/agent_link_tests tests/focus/focus_rules_tests
          tests/filemanagers/file_manager_quirks_tests tests/platform/platform_system_tests
          tests/platform/platform_selection_readers_tests)
targets=(classify_tests converter_tests text_office_tests text_tool_tests agent_link_tests
         focus_rules_tests file_manager_quirks_tests platform_system_tests
         platform_selection_readers_tests run-tool textutil peekwell)

if [ ! -f "$builddir/CMakeCache.txt" ]; then
    cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPEEKWELL_SANITIZE=OFF -DPEEKWELL_BUILD_TESTS=ON -DPEEKWELL_BUILD_BENCHMARKS=OFF >/dev/null
fi
if grep -q '^PEEKWELL_SANITIZE:BOOL=ON' "$builddir/CMakeCache.txt"; then
    echo "valgrind.sh: $builddir is a sanitizer build; valgrind needs a plain one" >&2
    exit 2
fi
cmake --build "$builddir" --target "${targets[@]}" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen PEEKWELL_FIXTURES=$PWD/tests/fixtures
export PEEKWELL_TEST_TOOLS=$PWD/tests/tools PEEKWELL_BINARY=$PWD/$builddir/peekwell
export PEEKWELL_RUN_TOOL=$PWD/$builddir/tests/platform/run-tool
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for program in "${programs[@]}"; do
    name=$(basename "$program")
    # Children: only our converter, not the shell scripts and system tools the tests start.
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=no \
        --suppressions="$PWD/tests/valgrind.supp" --log-file="$logs/$name.%p.memcheck" \
        --trace-children=yes --trace-children-skip='/bin/*,/usr/bin/*,*/tests/tools/*' \
        "$builddir/$program" >"$logs/$name.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!programs[@]}"; do
    name=$(basename "${programs[$i]}")
    # memcheck's reports go to their own files (one per process), so the tests that read a
    # converter's standard error see only the converter's.
    status=0
    wait "${pids[$i]}" || status=$?
    # (A process that then runs a skipped program leaves a report without a summary.)
    reports=$(grep -lE 'ERROR SUMMARY: [1-9]|FATAL' "$logs/$name".*.memcheck || true)
    if [ "$status" -eq 0 ] && [ -z "$reports" ]; then
        echo "valgrind: $name: no errors ($(ls "$logs/$name".*.memcheck | wc -l) processes)"
    else
        failed=1
        echo "valgrind: $name FAILED (exit status $status):" >&2
        grep -E 'FAILED|Failure' "$logs/$name.log" | head -20 >&2 || true
        [ -z "$reports" ] || cat $reports | head -80 >&2
    fi
done
exit "$failed"
