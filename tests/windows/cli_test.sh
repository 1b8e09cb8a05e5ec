#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ledprog-cli.exe under Wine against the emulated receiver on COM7 of the test
# prefix, found through the registry's port list (no LEDPROG_PORTS, no --port):
# firmware, read, write, verify and a silent receiver, with Windows paths (drive
# letter, backslashes) for the table files.
#   cli_test.sh SIM CLI.exe
set -uo pipefail
sim="$1"
cli="$2"
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

winpath() { printf 'Z:%s' "${1//\//\\}"; }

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
    local out err
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
    if [ "$status" = "$want_status" ] && [[ "$out" =~ ^${want_out}$ ]] && [[ "$err" =~ ^${want_err}$ ]]; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name: exit $status (want $want_status)"
        echo "--- stdout (want /$want_out/)"
        echo "$out"
        echo "--- stderr (want /$want_err/)"
        echo "$err"
        failed=$((failed + 1))
    fi
}

table="$(winpath "$work/read.tbl")"
check firmware 0 'Model : FLEX    Version = 2\.40' '' -- firmware
check read 0 '' 'Read Sucess!' -- read -o "$table"
if [ "$(stat -c %s "$work/read.tbl" 2>/dev/null)" = 4100 ]; then
    echo "PASS read leaves a table file"
    passed=$((passed + 1))
else
    echo "FAIL read leaves a table file: $(ls -l "$work" 2>&1)"
    failed=$((failed + 1))
fi
check write 0 '' 'Transmit Success!' -- write "$table"
check verify 0 '' 'Verify Success!' -- verify "$table"
# The same file against a receiver that holds other data.
check "verify against other data" 1 '' 'ledprog-cli: Verify Error! Htag = [0-9]+
ledprog-cli: Differences, file -> receiver:
.*' --damage-bank 0 -- verify "$table"
check "silent receiver" 1 '' "ledprog-cli: The target board is not found !(
.*)?" --silent -- firmware
check ports 0 '(.*
)?COM5.*
COM7.*' '' -- ports

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
