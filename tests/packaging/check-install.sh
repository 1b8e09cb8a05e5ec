#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary folder (DESTDIR) with the Debian package's
# prefix, and checks what a shell, a desktop and a software centre find there:
# exactly the files of files.txt; the programs running from another folder and
# answering --help and --version without a display; the installed companion
# driving the installed emulator (firmware, write, verify, read); a valid
# desktop entry whose Exec and Icon exist; the icon at each size; AppStream
# metadata that appstreamcli accepts without a remark; a man page for each
# program that man reads without a warning and that holds every command,
# option and key the program's own help lists; the licence, changelog and
# user's guide as Debian ships them.
#   check-install.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
stage=$(mktemp -d)
sim=""
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$stage"
}
trap cleanup EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

DESTDIR="$stage/root" "${CMAKE:-cmake}" --install "$build" --prefix /usr >/dev/null
root="$stage/root"
usr="$root/usr"

# The files, no more and no fewer; the companion's bash completion once there is one.
expected=$(
    cat "$here/files.txt"
    if [ -f "$source_dir/packaging/ledprog-cli.bash-completion" ]; then
        echo usr/share/bash-completion/completions/ledprog-cli
    fi
)
if ! diff -u <(LC_ALL=C sort <<<"$expected") <(cd "$root" && find . -type f -printf '%P\n' |
    LC_ALL=C sort); then
    fail "the installed files differ from files.txt (- expected, + installed)"
fi

# The programs, run from another folder by their installed path, in an
# environment with no display at all (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM): --help and --version answer there, exit 0, and say nothing
# on standard error.
cd "$stage"
sanitizers=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -z "${!name:-}" ] || sanitizers+=("$name=${!name}")
done
bare() { env -i PATH=/usr/bin:/bin HOME="$stage" LC_ALL=C.UTF-8 "${sanitizers[@]}" "$@"; }
for program in ledprog ledprog-cli ledprog-sim; do
    [ -x "$usr/bin/$program" ] || { fail "$program is not an installed program"; continue; }
    for option in --help --version; do
        status=0
        bare "$usr/bin/$program" "$option" >"$stage/out" 2>"$stage/err" || status=$?
        [ "$status" -eq 0 ] || fail "$program $option without a display exits $status: $(cat "$stage/err")"
        [ ! -s "$stage/err" ] || fail "$program $option writes to standard error: $(cat "$stage/err")"
        if [ "$option" = --version ]; then
            [ "$(cat "$stage/out")" = "$program $version" ] ||
                fail "$program --version prints '$(cat "$stage/out")', not '$program $version'"
        else
            grep -q "^Usage: $program " "$stage/out" || fail "$program --help prints no usage"
        fi
    done
done
if [ -x "$usr/bin/ledprog" ]; then
    # An answer nobody can read is no answer.
    status=0
    bare "$usr/bin/ledprog" --help >/dev/full 2>/dev/null || status=$?
    [ "$status" -ne 0 ] || fail "ledprog --help into a full disk exits 0"
fi

# The installed companion against the installed emulator: a new receiver (both
# banks blank) is written, verified and read back.
"$build/files/ledprog-start-table" "$stage/sign.tbl"
mkfifo "$stage/sim.out"
# Started by env itself, not through the function, so that $! is the emulator's own
# process (env execs it) and the clean-up ends it.
env -i PATH=/usr/bin:/bin HOME="$stage" LC_ALL=C.UTF-8 "${sanitizers[@]}" \
    "$usr/bin/ledprog-sim" --memory "$stage/receiver.bin" >"$stage/sim.out" 2>"$stage/sim.err" &
sim=$!
port=""
read -r -t 10 port <"$stage/sim.out" || true
if [ -z "$port" ]; then
    fail "the installed ledprog-sim printed no port: $(cat "$stage/sim.err")"
else
    cli() { bare "$usr/bin/ledprog-cli" --port "$port" "$@" 2>>"$stage/cli.err"; }
    [ "$(cli firmware)" = "Model : FLEX    Version = 2.40" ] ||
        fail "installed ledprog-cli firmware: $(cat "$stage/cli.err")"
    cli write --yes "$stage/sign.tbl" >/dev/null || fail "installed ledprog-cli write: $(cat "$stage/cli.err")"
    cli verify "$stage/sign.tbl" >/dev/null || fail "installed ledprog-cli verify: $(cat "$stage/cli.err")"
    cli read -o "$stage/back.tbl" >/dev/null || fail "installed ledprog-cli read: $(cat "$stage/cli.err")"
    # Read takes the data bytes; the bank stamp stays the window's own.
    cmp -s -n 4094 "$stage/sign.tbl" "$stage/back.tbl" ||
        fail "the configuration read back differs from the one written"
fi

# The desktop entry: valid (no error, no warning, no hint), and what it names exists.
entry="$usr/share/applications/ledprog.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the entry"
[ -z "$report" ] || fail "desktop-file-validate: $report"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = ledprog ] || fail "the desktop entry's Name is not ledprog"
[ "$(value Categories)" = "Utility;Electronics;" ] || fail "the desktop entry's Categories"
exec_program=$(value Exec | cut -d' ' -f1)
[ -x "$usr/bin/$exec_program" ] || fail "the desktop entry's Exec '$exec_program' is not in bin/"
icon=$(value Icon)
# A table double-clicked in a file manager opens in the window.
[ "$(value Exec)" = "ledprog %f" ] || fail "the desktop entry's Exec is '$(value Exec)', not 'ledprog %f'"
[ "$(value MimeType)" = "application/x-ledprog-table;" ] ||
    fail "the desktop entry's MimeType is '$(value MimeType)'"

# The table files' type, as the system's MIME database takes it in (dpkg's trigger
# runs update-mime-database): without a remark, by the name *.tbl, and by the model
# text of a table the programmer writes.
mime="$usr/share/mime"
report=$(XDG_DATA_DIRS="$usr/share" XDG_DATA_HOME="$usr/share" update-mime-database "$mime" 2>&1) || fail "update-mime-database refuses the type: $report"
[ -z "$report" ] || fail "update-mime-database: $report"
grep -qx 'application/x-ledprog-table' "$mime/types" || fail "the MIME database has no application/x-ledprog-table"
grep -qE '^[0-9]+:application/x-ledprog-table:\*\.tbl$' "$mime/globs2" ||
    fail "the MIME database does not give *.tbl to application/x-ledprog-table: $(cat "$mime/globs2")"
grep -qa 'application/x-ledprog-table' "$mime/magic" || fail "the MIME database has no magic for table files"
grep -q '<comment>' "$mime/application/x-ledprog-table.xml" || fail "the table type has no comment"

# The icon by the entry's name: each PNG as large as its folder says, and the SVG.
png_size() {
    # The image header's width and height, big-endian at bytes 16 to 23.
    local w3 w2 w1 w0 h3 h2 h1 h0
    read -r w3 w2 w1 w0 h3 h2 h1 h0 < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((w3 << 24) | (w2 << 16) | (w1 << 8) | w0))x$(((h3 << 24) | (h2 << 16) | (h1 << 8) | h0))"
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]; }
for folder in "$usr"/share/icons/hicolor/*x*; do
    size=${folder##*/}
    png="$folder/apps/$icon.png"
    is_png "$png" || fail "$png is not a PNG"
    [ "$(png_size "$png")" = "$size" ] || fail "$png is $(png_size "$png"), not $size"
done
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the scalable icon is no SVG"

# AppStream: accepted without an error, a warning or even a pedantic remark; it
# launches the desktop entry and names the programs; its screenshot is the one
# in packaging/, at the size it gives.
metainfo=("$usr"/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ] || [ ! -f "${metainfo[0]}" ]; then
    fail "no single metainfo file in share/metainfo"
else
    metainfo=${metainfo[0]}
    report=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) ||
        fail "appstreamcli refuses the metainfo: $report"
    [ "$report" = "✔ Validation was successful." ] || fail "appstreamcli validate: $report"
    tag() { sed -n "s|.*<$1[^>]*>\(.*\)</$1>.*|\1|p" "$metainfo"; }
    [ "$(tag id).metainfo.xml" = "${metainfo##*/}" ] || fail "the metainfo's id is not its file name"
    [ -f "$usr/share/applications/$(tag launchable)" ] ||
        fail "the metainfo launches '$(tag launchable)', which is not installed"
    for program in $(tag binary); do
        [ -x "$usr/bin/$program" ] || fail "the metainfo provides '$program', which is not installed"
    done
    grep -q "<release version=\"$version\" " "$metainfo" || fail "the metainfo has no release $version"
    shot="$source_dir/packaging/screenshots/main-window.png"
    is_png "$shot" || fail "$shot is not a PNG"
    size=$(sed -n 's|.*<image [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*|\1x\2|p' "$metainfo")
    [ "$size" = "$(png_size "$shot")" ] ||
        fail "the metainfo gives the screenshot as $size, the PNG is $(png_size "$shot")"
    grep -q "<image [^>]*>[^<]*/screenshots/${shot##*/}</image>" "$metainfo" ||
        fail "the metainfo's screenshot is not screenshots/${shot##*/}"
fi

# Documentation compressed as Debian does: gzip -9n, so no file name and no time.
debian_gzip() {
    gzip -t "$1" || { fail "$1 is not gzip data"; return; }
    # Flags (byte 3) without FNAME, modification time (bytes 4 to 7) zero.
    [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000 ] ||
        fail "${1#"$root"} carries a name or a time (not gzip -n)"
}
doc="$usr/share/doc/ledprog"
copyright="$doc/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-3+' "$copyright" || fail "the copyright file gives no GPL-3+ licence"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point to GPL-3"
debian_gzip "$doc/changelog.gz"
zcat "$doc/changelog.gz" | head -n1 | grep -q "^ledprog ($version) " ||
    fail "the changelog's first entry is not version $version"
debian_gzip "$doc/user-guide.md.gz"
# The user's guide, not the developers' README.
if zcat "$doc/user-guide.md.gz" | grep -nE '\./run|build/|bench/|ctest'; then
    fail "the user's guide speaks of the build (lines above)"
fi

# The man pages: compressed, named, read by man without a warning, and holding
# what each program's help lists, so that a page that no longer follows its
# program shows here.
page_text() { MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null; }
for program in ledprog ledprog-cli ledprog-sim; do
    page="$usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || { fail "no man page for $program"; continue; }
    debian_gzip "$page"
    zcat "$page" | grep -qF "$program \\- " || fail "the man page of $program has no NAME"
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $program.1: $warnings"
    text=$(page_text "$page")
    sections=(NAME SYNOPSIS DESCRIPTION "SEE ALSO")
    if [ "$program" = ledprog-sim ]; then
        sections+=(EXAMPLES) # its options come in groups of their own
    else
        sections+=(OPTIONS ENVIRONMENT FILES)
    fi
    for section in "${sections[@]}"; do
        grep -qx "$section" <<<"$text" || fail "the man page of $program has no $section"
    done
    for option in $("$usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
        grep -qe "$option" <<<"$text" || fail "the man page of $program does not name $option"
    done
done
text=$(page_text "$usr/share/man/man1/ledprog.1.gz")
for word in LEDPROG_PORTS default.tbl "Pager > Read" "Pager > Write" "Pager > Verify" \
    "Check Firmware" "Admin Mode" "File > Open"; do
    grep -qF "$word" <<<"$text" || fail "the man page of ledprog does not name $word"
done
# The companion's: every command with every option its own help gives, the keys
# of set, the exit status and examples.
text=$(page_text "$usr/share/man/man1/ledprog-cli.1.gz")
for section in COMMANDS "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "the man page of ledprog-cli has no $section"
done
commands=$("$usr/bin/ledprog-cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "ledprog-cli --help lists no commands"
for command in $commands; do
    # The command's subsection: from its heading to the next one.
    part=$(awk -v head="   ledprog-cli $command " 'index($0, head) == 1 { on = 1; print; next }
        on && /^   [^ ]/ { exit } on && /^[A-Z]/ { exit } on' <<<"$text")
    [ -n "$part" ] || { fail "the man page of ledprog-cli has no part for $command"; continue; }
    for option in $("$usr/bin/ledprog-cli" "$command" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
        grep -qe "$option" <<<"$part" || fail "the man page's part for $command does not name $option"
    done
done
for key in $("$usr/bin/ledprog-cli" set --help | sed -n '/Keys and the values/,$s/^  \([a-z][a-z0-9_.N]*\) .*/\1/p'); do
    grep -qE "^ +$key( |$)" <<<"$text" || fail "the man page of ledprog-cli does not give the key $key"
done
for word in dialout "user-guide.md.gz" "ledprog-cli set" "--backup"; do
    grep -qF -- "$word" <<<"$text" || fail "the man page of ledprog-cli does not name $word"
done

[ $failed -eq 0 ] && echo "install tree as expected"
exit $failed
