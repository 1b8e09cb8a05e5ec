#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows zip as a technician unpacks it: every file it must hold, every DLL
# its programs load either in it or part of Windows, and its programs run from
# the unpacked folder alone (no DLL search path): the companion reads the
# emulated receiver's firmware identity, the window starts and reads the receiver.
#   package_test.sh BUILD-WINDOWS SIM
set -uo pipefail
build="$1"
sim="$2"
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
# shellcheck source=/dev/null
. "${LEDPROG_WINE_ENV:?the build folder\'s wine-env file}"
# shellcheck source=tests/windows/xwindow.sh
. "$(dirname "$0")/xwindow.sh"
# shellcheck source=tests/windows/verdicts.sh
. "$(dirname "$0")/verdicts.sh"

title="Vantorelix LED Sign(Flex) Programmer Version 2.40"

# The window, from the unpacked folder, on the display with-display made: its
# caption, then F3 (Read) and the message box that ends the Read.
if [ "${1:-}" = "--window" ]; then
    folder="$2"
    shot="$3"
    cd "$folder" || exit 1
    "$scripts/wine-run" --bare ./ledprog.exe >/dev/null 2>&1 &
    program=$!
    status=1
    if window="$(find_window "$program" "^${title//[()]/.}\$")"; then
        activate_window "$window" && xdotool key F3
        if box="$(find_window "$program" '^Dodu DOZ Arar$')"; then
            import -window root "$shot" 2>/dev/null || true
            activate_window "$box" && xdotool key Return
            status=0
        else
            echo "no message box after F3" >&2
        fi
    else
        echo "no window named \"$title\"" >&2
    fi
    # Closed as a person closes it; nothing is saved at exit.
    close_window "$program" "${window:-}" || status=1
    exit "$status"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
name="ledprog-$version-win64"
if ! (cd "$build" && cpack -G ZIP -B "$work/package" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    fail "cpack makes the zip"
    verdicts_end
    exit 1
fi
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$work/package/$name.zip")
folder="$work/unzipped/$name"

missing=""
for f in ledprog.exe ledprog-cli.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
    libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
    README.txt LICENSE.txt; do
    [ -f "$folder/$f" ] || missing+=" $f"
done
if [ -z "$missing" ]; then pass "the zip holds the programs, DLLs, plugins, README and licence"
else fail "the zip lacks:$missing"; fi

# Every DLL a program or plugin imports is in the folder or is Windows' own.
system32="$LEDPROG_WINE_PREFIX/drive_c/windows/system32"
unresolved=""
while IFS= read -r -d '' binary; do
    while read -r dll; do
        lower="${dll,,}"
        if [ -z "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" ] &&
            [ ! -e "$system32/$lower" ] && [[ "$lower" != api-ms-win-* ]]; then
            unresolved+=" ${binary#"$folder"/}:$dll"
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" \( -name '*.exe' -o -name '*.dll' \) -print0)
if [ -z "$unresolved" ]; then pass "every imported DLL is in the zip or part of Windows"
else fail "imported DLLs found nowhere:$unresolved"; fi

out="$(cd "$folder" && "$scripts/wine-run" --bare ./ledprog-cli.exe --version 2>&1)"
if [[ "$out" == *"$version"* ]]; then pass "ledprog-cli.exe runs from the unpacked folder"
else fail "ledprog-cli.exe --version from the unpacked folder: $out"; fi

# shellcheck disable=SC2016 # the inner shell expands $1 and $2
out="$("$scripts/wine-with-receiver" "$sim" -- \
    bash -c 'cd "$1" && "$2/wine-run" --bare ./ledprog-cli.exe firmware' _ "$folder" "$scripts" 2>&1)"
if [ "$out" = "Model : FLEX    Version = 2.40" ]; then
    pass "the unpacked companion finds the receiver on a COM port of the registry's list"
else fail "the unpacked companion's firmware: $out"; fi

# The installer holds the same programs and files as the zip, and its uninstaller;
# nothing else (NSIS's own plug-ins aside). installer_test.sh runs it.
if (cd "$build" && cpack -G NSIS -B "$work/installer" >"$work/nsis.log" 2>&1); then
    in_zip="$(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
    in_installer="$(7z l -slt "$work/installer/$name.exe" | sed -n 's/^Path = //p' |
        grep -v '^[$]PLUGINSDIR/' | grep -vx "$work/installer/$name.exe" | grep -vx 'Uninstall.exe' | LC_ALL=C sort)"
    if [ "$in_zip" = "$in_installer" ] && 7z l -slt "$work/installer/$name.exe" | grep -qx 'Path = Uninstall.exe'; then
        pass "the installer holds the zip's files and an uninstaller"
    else
        fail "the installer's files differ from the zip's: $(diff <(echo "$in_zip") <(echo "$in_installer") | tr '\n' ' ')"
    fi
else
    cat "$work/nsis.log"
    fail "cpack makes the installer"
fi

shot="$build/windows-package-window.png"
if "$scripts/with-display" "$scripts/wine-with-receiver" "$sim" -- \
    "$0" --window "$folder" "$shot"; then
    pass "the unpacked window starts and its Read ends in a message box ($shot)"
else fail "the unpacked window and its Read"; fi

verdicts_end
