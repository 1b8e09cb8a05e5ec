#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ledprog-cli.exe under Wine against the emulated receiver on COM7 of the test
# prefix, found through the registry's port list (no LEDPROG_PORTS, no --port):
# firmware, read (also to standard output, and --all with a file per port),
# write, verify, a silent receiver and Ctrl+C (once and twice) during a write,
# with Windows paths (drive letter, backslashes) for the table files.
#   cli_test.sh SIM CLI.exe
set -uo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Ctrl+C in the middle of a paced write, run while the receiver serves COM7: Wine
# hands the program's SIGINT to its console control handler, as Windows hands it
# Ctrl+C, on a thread of its own. The signal goes once the first erase is on the
# line (the trace shows it), so the first bank is being written; a second one, when
# asked for, once the program has told of the first.
#   cli_test.sh --interrupt COUNT CLI.exe TABLE TRACE
# Signals the companion's process: Wine names it by its Unix path (a 64-bit-only
# Wine) or, with wine32 present, by Z: and the path with backslashes, so the first
# word of each command line is compared in both forms. Other builds' companions,
# under other paths, are left alone.
#   interrupt CLI.exe
interrupt() {
    local cli="$1" cmdline argv0 found=1
    for cmdline in /proc/[0-9]*/cmdline; do
        IFS= read -r -d '' argv0 <"$cmdline" 2>/dev/null || continue
        argv0="${argv0//\\//}"
        argv0="${argv0#[Zz]:}"
        if [ "$argv0" = "$cli" ]; then
            cmdline="${cmdline%/cmdline}"
            kill -INT "${cmdline#/proc/}" 2>/dev/null && found=0
        fi
    done
    [ "$found" = 0 ] || echo "no process of $cli to interrupt" >&2
}

if [ "${1:-}" = "--interrupt" ]; then
    count="$2"
    cli="$3"
    table="$4"
    trace="$5"
    err="$trace.err"
    "$scripts/wine-run" "$cli" --trace "$(winpath "$trace")" write "$(winpath "$table")" 2>"$err" &
    runner=$!
    for _ in $(seq 600); do
        grep -qE '> 02 [0-9A-F]{2} [0-9A-F]{2} 00 10 EF' "$trace" 2>/dev/null && break
        sleep 0.1
    done
    interrupt "$cli"
    if [ "$count" = 2 ]; then
        for _ in $(seq 600); do
            grep -q 'stopping where every bank is whole' "$err" && break
            sleep 0.1
        done
        interrupt "$cli"
    fi
    status=0
    wait "$runner" || status=$?
    cat "$err" >&2
    exit "$status"
fi

sim="$1"
cli="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/windows/verdicts.sh
. "$(dirname "$0")/verdicts.sh"

# check NAME STATUS OUT-PATTERN ERR-PATTERN [SIM-ARGS...] -- CLI-ARGS...
# The patterns are extended regular expressions on the whole of stdout and stderr.
check() {
    local name="$1" want_status="$2" want_out="$3" want_err="$4"
    shift 4
    local sim_args=()
    while [ "$1" != "--" ]; do
        sim_args+=("$1")
        shift
    done
    shift
    local status=0
    "$scripts/wine-with-receiver" "$sim" "${sim_args[@]}" -- \
        "$scripts/wine-run" "$cli" "$@" >"$work/out" 2>"$work/err" || status=$?
    expect_output "$name" "$want_status" "$want_out" "$want_err" "$status" "$work/out" "$work/err"
}

table="$(winpath "$work/read.tbl")"
check firmware 0 'Model : FLEX    Version = 2\.40' '' -- firmware
check read 0 '' 'Read Sucess!' -- read -o "$table"
if [ "$(stat -c %s "$work/read.tbl" 2>/dev/null)" = 4100 ]; then
    pass "read leaves a table file"
else
    fail "read leaves a table file: $(ls -l "$work" 2>&1)"
fi
# The table on standard output is the same 4,100 bytes (no 0A made 0D 0A; the start
# configuration holds thirty 0A bytes).
status=0
"$scripts/wine-with-receiver" "$sim" -- "$scripts/wine-run" --binary "$cli" read -o - \
    >"$work/stdout.tbl" 2>"$work/err" || status=$?
if [ "$status" = 0 ] && cmp -s "$work/stdout.tbl" "$work/read.tbl"; then
    pass "read -o - gives the table's bytes as they are"
else
    fail "read -o - gives the table's bytes as they are: exit $status, $(stat -c %s "$work/stdout.tbl") bytes"
    cat "$work/err"
fi
# One file per port, named so that no file is a Windows device: COM7_.tbl, never
# COM7.tbl (which would be the port itself).
check "read --all names no file after a device" 0 '(.*
)?COM7 .*Read Sucess!.*' '.*' -- read --all --port COM7 -o "$(winpath "$work/all")"
if [ "$(stat -c %s "$work/all/COM7_.tbl" 2>/dev/null)" = 4100 ] && [ ! -e "$work/all/COM7.tbl" ]; then
    pass "read --all saves COM7_.tbl"
else
    fail "read --all saves COM7_.tbl: $(ls -l "$work/all" 2>&1)"
fi
check write 0 '' 'Transmit Success!' -- write "$table"
check verify 0 '' 'Verify Success!' -- verify "$table"
# The same file against a receiver that holds other data.
check "verify against other data" 1 '' 'ledprog-cli: Verify Error! Htag = [0-9]+
ledprog-cli: Differences, file -> receiver:
.*' --damage-bank 0 -- verify "$table"
check "silent receiver" 1 '' "ledprog-cli: The target board is not found !(
.*)?" --silent -- firmware
status=0
"$scripts/wine-with-receiver" "$sim" --paced -- \
    "$0" --interrupt 1 "$cli" "$work/read.tbl" "$work/trace.txt" >"$work/out" 2>"$work/err" ||
    status=$?
if [ "$status" = 130 ] &&
    grep -qx 'ledprog-cli: interrupted by Ctrl+C after a whole bank.' "$work/err" &&
    grep -qx "ledprog-cli: The receiver's bank 0 holds the old configuration, bank 1 the new configuration. Writing again completes it." "$work/err"; then
    pass "Ctrl+C during a write finishes the bank in progress and says what each holds"
else
    fail "Ctrl+C during a write: exit $status (want 130)"
    cat "$work/out" "$work/err"
fi
# Two Ctrl+C, each handled on a thread of its own: the second stops at once, the
# exit status is still the interrupt's, and the bank stopped in the middle is not
# said to hold either configuration.
status=0
"$scripts/wine-with-receiver" "$sim" --paced -- \
    "$0" --interrupt 2 "$cli" "$work/read.tbl" "$work/trace2.txt" >"$work/out" 2>"$work/err" ||
    status=$?
if [ "$status" = 130 ] &&
    grep -qx 'ledprog-cli: Ctrl+C again: stopping at once.' "$work/err" &&
    grep -qx 'ledprog-cli: stopped at once by Ctrl+C: bank 1, which was being written, may be incomplete.' "$work/err" &&
    grep -qx "ledprog-cli: The receiver's bank 0 holds the old configuration, bank 1 may be incomplete (erased, or written in part or whole). Writing again completes it." "$work/err"; then
    pass "a second Ctrl+C stops at once with the interrupt's status"
else
    fail "a second Ctrl+C: exit $status (want 130)"
    cat "$work/out" "$work/err"
fi
check ports 0 '(.*
)?COM5.*
COM7.*' '' -- ports

verdicts_end
