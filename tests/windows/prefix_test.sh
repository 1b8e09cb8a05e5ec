#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# wine-run by hand reuses the test prefix only when it can run programs: a prefix
# left by a Wine without wine32 (an empty syswow64: "could not load kernel32.dll"
# once wine32 is installed) is made again, a whole one is kept. In a prefix of its
# own, beside the suites'.
#   prefix_test.sh WORK-FOLDER
set -uo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
work="$1"
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=/dev/null
. "${LEDPROG_WINE_ENV:?the build folder\'s wine-env file}"
cat >"$work/wine-env" <<END
LEDPROG_WINE_PREFIX='$work/prefix'
LEDPROG_WINE_COM='$work/com'
LEDPROG_DLL_DIRS='$LEDPROG_DLL_DIRS'
END
export LEDPROG_WINE_ENV="$work/wine-env"
# shellcheck source=tests/windows/verdicts.sh
. "$(dirname "$0")/verdicts.sh"
check() {
    local name="$1"
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# What a 64-bit-only Wine leaves: a whole prefix, up to date by its stamp, with
# nothing in syswow64 (so Wine does not update it by itself on the next start).
"$scripts/wine-prefix" >/dev/null
"$scripts/wine-prefix" --stop
find "$work/prefix/drive_c/windows/syswow64" -mindepth 1 -delete
out="$("$scripts/wine-run" cmd /c echo started 2>"$work/err")"
check "a prefix made without wine32 is made again and runs a program: $out" [ "$out" = started ]
check "the prefix made again lists the test's COM ports" grep -q COM7 "$work/err"
touch "$work/prefix/kept"
out="$("$scripts/wine-run" cmd /c echo again 2>&1)"
kept() { [ "$out" = again ] && [ -e "$work/prefix/kept" ]; }
check "a whole prefix is kept: $out" kept
"$scripts/wine-prefix" --stop
rm -rf "$work"
mkdir -p "$work"
verdicts_end
