#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer as a technician's PC runs it, silently (/S), in the test
# prefix (Wine runs the 32-bit installer with wine32): the files in Program Files,
# the Start-menu entry, the .tbl file type and the uninstall entry in the
# registry; the installed companion and window run (the window opens a table
# named as Explorer names it, ledprog.exe "Z:\...\x.tbl"); then the uninstaller
# leaves none of it behind, and leaves .tbl alone once another program has taken it.
#   installer_test.sh BUILD-WINDOWS SIM
set -uo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
# shellcheck source=/dev/null
. "${LEDPROG_WINE_ENV:?the build folder\'s wine-env file}"
export WINEPREFIX="$LEDPROG_WINE_PREFIX"
export WINEDEBUG=-all
# No Mono or Gecko; no menu entries or file types for the host's desktop made
# from the installer's (winemenubuilder): the test reads them in the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=tests/windows/xwindow.sh
. "$(dirname "$0")/xwindow.sh"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
installed='C:\Program Files\ledprog'
installed_unix="$WINEPREFIX/drive_c/Program Files/ledprog"
title="Vantorelix LED Sign(Flex) Programmer Version 2.40"

# The installed window on the display with-display made, given TABLE as Explorer
# gives a double-clicked file: its caption names the file; closed with Alt+F4.
#   installer_test.sh --window TABLE
if [ "${1:-}" = "--window" ]; then
    table="$2"
    base="$(basename "$table")"
    "$scripts/wine-run" --bare "$installed\\ledprog.exe" "$(winpath "$table")" >/dev/null 2>&1 &
    program=$!
    status=1
    if window="$(find_window "$program" "\\[.*${base//./\\.}\\]\$")"; then
        name="$(xdotool getwindowname "$window")"
        if [[ "$name" == "$title - ["*"$base]" ]]; then
            status=0
        else
            echo "the window's caption: $name" >&2
        fi
    else
        echo "no window whose caption names $base" >&2
    fi
    close_window "$program" "${window:-}" || status=1
    exit "$status"
fi

build="$1"
sim="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/windows/verdicts.sh
. "$(dirname "$0")/verdicts.sh"
# check NAME COMMAND...: a PASS or FAIL line as the command succeeds or not.
check() {
    local name="$1"
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# The registry as the programs see it: Explorer, a 64-bit program, reads the file
# types; the 32-bit installer writes its uninstall entry into the 32-bit view,
# which Windows lists beside the 64-bit one.
reg_default() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
reg_value() {
    wine reg query "$1" /v "$2" "${@:3}" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"
}
key_exists() { wine reg query "$1" "${@:2}" >/dev/null 2>&1; }
# Gone, as reg itself says: any other failure (a server that is not running, an
# option this Wine does not take) is no proof that the key went.
key_absent() {
    local out
    out="$(wine reg query "$1" "${@:2}" 2>&1)" && return 1
    [[ "$out" == *"Unable to find the specified registry key"* ]]
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ledprog'
uninstall_key_exists() { key_exists "$uninstall_key" /reg:32 || key_exists "$uninstall_key" /reg:64; }
uninstall_key_absent() { key_absent "$uninstall_key" /reg:32 && key_absent "$uninstall_key" /reg:64; }
# The Start-menu entries, for all users or for this one.
start_menus=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    "$WINEPREFIX"/drive_c/users/*/"AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
start_entry() { find "${start_menus[@]}" -name 'Vantorelix LED Sign Programmer.lnk' 2>/dev/null | head -n1; }
# What the installer put in the Start menu: its folder and every link in it.
start_leftovers() {
    find "${start_menus[@]}" \( -iname '*ledprog*' -o -iname 'Vantorelix*' -o -iname 'Read me.lnk' \
        -o -iname 'Uninstall.lnk' \) 2>/dev/null
}

# Uninstall.exe copies itself away and returns at once; the copy removes the files.
# Its end is the end of the prefix's last program.
uninstall() {
    "$scripts/wine-run" --bare "$installed\\Uninstall.exe" /S && wineserver -w
}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
installer="$work/package/ledprog-$version-win64.exe"
if ! (cd "$build" && cpack -G NSIS -B "$work/package" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    fail "cpack makes the installer"
    verdicts_end
    exit 1
fi

if "$scripts/wine-run" --bare "$installer" /S && [ -d "$installed_unix" ]; then
    pass "the installer runs silently (/S) into Program Files"
else
    fail "the installer runs silently (/S) into Program Files"
fi

# The installed files are the installer's own (the zip's, as the package test
# finds), with the uninstaller.
in_installer="$(7z l -slt "$installer" | sed -n 's/^Path = //p' | grep -v '^[$]PLUGINSDIR/' |
    grep -vx "$installer" | LC_ALL=C sort)"
in_folder="$(cd "$installed_unix" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort)"
if [ -n "$in_folder" ] && [ "$in_folder" = "$in_installer" ] && grep -qx 'Uninstall.exe' <<<"$in_folder"; then
    pass "Program Files holds the installer's files and its uninstaller"
else
    fail "Program Files holds the installer's files: $(diff <(echo "$in_installer") <(echo "$in_folder") | tr '\n' ' ')"
fi

entry="$(start_entry)"
if [ -n "$entry" ] && grep -qaF "$installed\\ledprog.exe" "$entry"; then
    pass "the Start menu holds \"Vantorelix LED Sign Programmer\", which starts ledprog.exe"
else
    fail "the Start menu's entry for ledprog.exe: ${entry:-none} in ${start_menus[*]}"
fi

check ".tbl files are of the type ledprog.table" [ "$(reg_default 'HKCR\.tbl')" = ledprog.table ]
command="$(reg_default 'HKCR\ledprog.table\shell\open\command')"
check "a table file opens in the window: $command" \
    [ "$command" = "\"$installed\\ledprog.exe\" \"%1\"" ]
icon="$(reg_default 'HKCR\ledprog.table\DefaultIcon')"
check "table files show the program's icon: $icon" [ "$icon" = "$installed\\ledprog.exe,0" ]
uninstall_string="$(reg_value "$uninstall_key" UninstallString /reg:32)"
[ -n "$uninstall_string" ] || uninstall_string="$(reg_value "$uninstall_key" UninstallString /reg:64)"
check "the uninstall entry names the uninstaller: $uninstall_string" \
    [ "$uninstall_string" = "\"$installed\\Uninstall.exe\"" ]

# CPack's own key, under the vendor's; its going is checked after uninstalling.
check "the installer keeps its folder under Software\\ledprog" \
    key_exists 'HKLM\Software\ledprog\ledprog' /reg:32
out="$("$scripts/wine-run" --bare "$installed\\ledprog-cli.exe" --version 2>&1)"
check "the installed ledprog-cli.exe runs: $out" [ "$out" = "ledprog-cli $version" ]

# A table where a technician keeps one: the programmer's start configuration.
"$(dirname "$sim")/../files/ledprog-start-table" "$work/installed.tbl"
check "the installed window opens a table named on its command line" \
    "$scripts/with-display" "$0" --window "$work/installed.tbl"

check "the uninstaller runs silently (/S)" uninstall
check "the uninstaller removes the installation folder" [ ! -e "$installed_unix" ]
check "the uninstaller removes the Start-menu entries: $(start_leftovers | tr '\n' ' ')" \
    [ -z "$(start_leftovers)" ]
check "the uninstaller removes .tbl" key_absent 'HKCR\.tbl'
check "the uninstaller removes the type ledprog.table" key_absent 'HKCR\ledprog.table'
check "the uninstaller removes the uninstall entry" uninstall_key_absent
check "the uninstaller leaves no key of ours under Software" \
    eval 'key_absent "HKLM\Software\ledprog" /reg:32 && key_absent "HKLM\Software\ledprog" /reg:64'

# Another program has taken .tbl since: the uninstaller leaves it to that program.
if "$scripts/wine-run" --bare "$installer" /S &&
    wine reg add 'HKCR\.tbl' /ve /d other.table /f >/dev/null 2>&1 && uninstall; then
    check ".tbl taken by another program stays with it after uninstalling" \
        [ "$(reg_default 'HKCR\.tbl')" = other.table ]
    check "the type ledprog.table goes all the same" key_absent 'HKCR\ledprog.table'
    check "the folder goes all the same" [ ! -e "$installed_unix" ]
else
    fail "installing again, giving .tbl to another program and uninstalling"
fi
wine reg delete 'HKCR\.tbl' /f >/dev/null 2>&1

verdicts_end
