#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of ledprog-cli, as a shell runs it: each case is the words
# typed (the last one being completed) and the completions offered.
#   completion_test.sh LEDPROG_CLI COMPLETION_SCRIPT
set -uo pipefail
cli=$(realpath "$1")
script=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch a.tbl b.tbl notes.txt doc.json
mkdir sub
PATH="$(dirname "$cli"):$PATH"
# shellcheck source=/dev/null
source "$script"

failed=0
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ledprog_cli 2>/dev/null
    local got=
    if ((${#COMPREPLY[@]} > 0)); then
        got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    fi
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: '$*': offered '$got', expected '$expected'" >&2
        failed=1
    fi
}

check "write " ledprog-cli wri
check "diff " ledprog-cli di
check "--port " ledprog-cli --po
check "--help --port --quiet --trace --version -h -q " ledprog-cli -
check "--backup " ledprog-cli write --b
check "--force " ledprog-cli write --fo
check "a.tbl b.tbl sub " ledprog-cli write ''
check "a.tbl b.tbl sub " ledprog-cli -q verify --port /dev/ttyUSB0 ''
check "sub " ledprog-cli write a.tbl --backup ''
check "doc.json sub " ledprog-cli set a.tbl --from ''
check "a.tbl b.tbl sub " ledprog-cli set ''
check "frequency= " ledprog-cli set a.tbl frequ
check "plln= pllr= " ledprog-cli set a.tbl pll
check "slot.12.function_command= " ledprog-cli set a.tbl slot.12.f
check "" ledprog-cli set a.tbl band=
check "out_of_range_output= out_of_range_time= " ledprog-cli set a.tbl out_of_range_
check "other_bytes= " ledprog-cli set a.tbl ot
check "set show " ledprog-cli help s
check "" ledprog-cli help set ''
check "--from " ledprog-cli set a.tbl --f
exit $failed
