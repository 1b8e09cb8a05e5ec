#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package into a temporary folder with cpack, then checks it
# with dpkg-deb: the control fields (dependencies found from the shared
# libraries, and the icon theme), no maintainer scripts, and the contents: the
# files of files.txt, owned by root, the programs executable. Then lintian, as a
# Debian reviewer runs it (-EI --pedantic): nothing at all, but for the
# placeholder maintainer's mail host while LEDPROG_MAINTAINER is left at it.
#   check-deb.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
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
for library in hicolor-icon-theme libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 libudev1; do
    [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends does not name $library: $depends"
done
description=$(field Description)
[ "$(head -n1 <<<"$description")" = "programmer for the LED sign's FLEX paging receiver" ] ||
    fail "the short description is '$(head -n1 <<<"$description")'"
grep -q 'receiver emulator' <<<"$description" || fail "the long description is not description.txt"

# No maintainer scripts: what apt remove takes away is exactly the file list.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort)
[ "$control" = "$(printf 'control\nmd5sums')" ] || fail "control members: $(echo $control)"

listing=$(dpkg-deb --contents "$deb")
expected=$(
    cat "$here/files.txt"
    if [ -f "$source_dir/packaging/ledprog-cli.bash-completion" ]; then
        echo usr/share/bash-completion/completions/ledprog-cli
    fi
)
if ! diff -u <(LC_ALL=C sort <<<"$expected") <(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" |
    LC_ALL=C sort); then
    fail "the package's files differ from files.txt (- expected, + in the package)"
fi
awk '$2 != "root/root" { print "FAIL: not owned by root: " $6; bad = 1 } END { exit bad }' \
    <<<"$listing" >&2 || failed=1
for program in ledprog ledprog-cli ledprog-sim; do
    grep -q "^-rwxr-xr-x .* ./usr/bin/$program\$" <<<"$listing" || fail "usr/bin/$program is not executable"
done

# lintian: every tag it shows is a finding (E, W, I, P, X); overridden ones (O)
# and the overrides' comments (N) are not. The placeholder maintainer
# ledprog@localhost is the one finding allowed, as long as it is in use.
if [ "${LEDPROG_HARDENING:-ON}" != ON ]; then
    # The sanitizer build, say: not the build a package is made from.
    echo "lintian not run: this build is not built with LEDPROG_HARDENING"
elif ! command -v lintian >/dev/null; then
    fail "lintian is not installed (scripts/setup.sh installs it)"
else
    allowed='^$'
    if [[ "$(field Maintainer)" == *@localhost\> ]]; then
        allowed='^E: ledprog: bogus-mail-host(-in-debian-changelog)? '
    fi
    # lintian says on standard error that it runs as root; its findings go to standard output.
    findings=$(lintian -EI --pedantic "$deb" 2>"$out/lintian.err") ||
        [ -n "$findings" ] || fail "lintian failed: $(cat "$out/lintian.err")"
    while IFS= read -r line; do
        [[ "$line" =~ ^[EWIPX]: ]] || continue
        [[ "$line" =~ $allowed ]] || fail "lintian: $line"
    done <<<"$findings"
fi

[ $failed -eq 0 ] && echo "package ${deb##*/} as expected"
exit $failed
