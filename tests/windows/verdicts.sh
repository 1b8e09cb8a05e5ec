# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The Windows suites' PASS and FAIL lines and their count (sourced).
passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }

# expect_output NAME WANT-STATUS OUT-PATTERN ERR-PATTERN STATUS OUT-FILE ERR-FILE:
# PASS when a program ended with WANT-STATUS and the whole of its standard output
# and error match the extended regular expressions; FAIL shows what it gave.
expect_output() {
    local name="$1" want_status="$2" want_out="$3" want_err="$4" status="$5" out err
    out="$(cat "$6")"
    err="$(cat "$7")"
    if [ "$status" = "$want_status" ] && [[ "$out" =~ ^${want_out}$ ]] && [[ "$err" =~ ^${want_err}$ ]]; then
        pass "$name"
    else
        fail "$name: exit $status (want $want_status)"
        echo "--- stdout (want /$want_out/)"
        echo "$out"
        echo "--- stderr (want /$want_err/)"
        echo "$err"
    fi
}

# verdicts_end: the count, and the script's status.
verdicts_end() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
