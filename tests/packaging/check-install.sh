#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary folder (DESTDIR) with the Debian package's
# prefix, and checks what a shell and a desktop find there: exactly the files of
# files.txt, the programs running from another folder, a valid desktop entry
# whose Exec and Icon exist, the icon at each size, and a man page man reads
# without a warning.
#   check-install.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

DESTDIR="$stage" "${CMAKE:-cmake}" --install "$build" --prefix /usr >/dev/null

# The files, no more and no fewer.
if ! diff -u "$here/files.txt" <(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort); then
    fail "the installed files differ from files.txt (- expected, + installed)"
fi
usr="$stage/usr"

# The programs, run from another folder by their installed path.
cd "$stage"
for program in ledprog ledprog-cli ledprog-sim; do
    [ -x "$usr/bin/$program" ] || fail "$program is not an installed program"
done
[ "$("$usr/bin/ledprog-cli" --version)" = "ledprog-cli $version" ] ||
    fail "ledprog-cli --version does not print 'ledprog-cli $version'"
"$usr/bin/ledprog-cli" --help | grep -q '^Usage: ledprog-cli ' ||
    fail "ledprog-cli --help prints no usage"
"$usr/bin/ledprog-sim" --help >/dev/null || fail "ledprog-sim --help fails"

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

# The icon by the entry's name: each PNG as large as its folder says, and the SVG.
for folder in "$usr"/share/icons/hicolor/*x*; do
    size=${folder##*/}
    png="$folder/apps/$icon.png"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
        fail "$png is not a PNG"
    # The image header's width and height, big-endian at bytes 16 to 23.
    read -r w3 w2 w1 w0 h3 h2 h1 h0 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w3 << 24) | (w2 << 16) | (w1 << 8) | w0))
    height=$(((h3 << 24) | (h2 << 16) | (h1 << 8) | h0))
    [ "${width}x${height}" = "$size" ] || fail "$png is ${width}x${height}, not $size"
done
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the scalable icon is no SVG"

# The man page: compressed, named, and read by man without a warning.
page="$usr/share/man/man1/ledprog-cli.1.gz"
gzip -t "$page" || fail "the man page is not gzip data"
zcat "$page" | grep -q '^ledprog-cli \\- command-line companion' || fail "the man page has no NAME"
zcat "$page" | grep -q 'LEDPROG_PORTS' || fail "the man page does not name LEDPROG_PORTS"
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns: $warnings"
fi

[ $failed -eq 0 ] && echo "install tree as expected"
exit $failed
