#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing ledprog needs on Debian 12, then configures
# and builds in build/. Sourced by ./run and ./run-tests.
set -euo pipefail

LEDPROG_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# LEDPROG_BUILD may name another build folder (one per working copy, say).
LEDPROG_BUILD="${LEDPROG_BUILD:-$LEDPROG_ROOT/build}"

ledprog_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev googletest
    libudev-dev nlohmann-json3-dev libcli11-dev
    fonts-dejavu-core
    xvfb xauth
    python3 # the benchmark, the companion's man page
    librsvg2-bin help2man desktop-file-utils dpkg-dev man-db # icon, man pages, package
    lintian appstream # the package's checks: lintian, appstreamcli
)

ledprog_install() {
    local missing=()
    for p in "${ledprog_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

ledprog_build() {
    cmake -S "$LEDPROG_ROOT" -B "$LEDPROG_BUILD" -G Ninja -DLEDPROG_WERROR=ON "$@" >/dev/null
    cmake --build "$LEDPROG_BUILD" -j "$(nproc)"
}
