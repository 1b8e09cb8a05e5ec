#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package into a temporary folder with cpack, then checks it
# with dpkg-deb: the control fields (dependencies found from the shared
# libraries), no maintainer scripts, and the contents: the files of files.txt,
# owned by root, the programs executable.
#   check-deb.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
debs=("$out"/ledprog_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single ledprog_*.deb" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "ledprog_${version}_${arch}.deb" ] || fail "the package file is named ${deb##*/}"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ledprog ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 libudev1; do
    [[ ", $depends," == *", $library "* ]] || fail "Depends does not name $library: $depends"
done
description=$(field Description)
[ "$(head -n1 <<<"$description")" = "programmer for the LED sign's FLEX paging receiver" ] ||
    fail "the short description is '$(head -n1 <<<"$description")'"
grep -q 'receiver emulator' <<<"$description" || fail "the long description is not description.txt"

# No maintainer scripts: what apt remove takes away is exactly the file list.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort)
[ "$control" = "$(printf 'control\nmd5sums')" ] || fail "control members: $(echo $control)"

listing=$(dpkg-deb --contents "$deb")
if ! diff -u "$here/files.txt" <(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" |
    LC_ALL=C sort); then
    fail "the package's files differ from files.txt (- expected, + in the package)"
fi
awk '$2 != "root/root" { print "FAIL: not owned by root: " $6; bad = 1 } END { exit bad }' \
    <<<"$listing" >&2 || failed=1
for program in ledprog ledprog-cli ledprog-sim; do
    grep -q "^-rwxr-xr-x .* ./usr/bin/$program\$" <<<"$listing" || fail "usr/bin/$program is not executable"
done

[ $failed -eq 0 ] && echo "package ${deb##*/} as expected"
exit $failed
