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
    iproute2 # ss: the Windows suites wait for their terminal server to listen
    librsvg2-bin help2man desktop-file-utils dpkg-dev man-db # icon, man pages, package
    lintian appstream # the package's checks: lintian, appstreamcli
    fuse3 libfuse3-dev # a filesystem whose flushes fail, for the table-file tests
    ser2net # a real terminal server for the network ports' tests
)

# The Windows build (./run --windows, ./run-tests --windows): the cross compiler,
# Wine to run the tests, NSIS for the installer (7z lists it), icoutils for the icon, and what
# the window's test under Wine needs (a virtual X server with a window manager).
# NSIS installers are 32-bit programs: Wine runs them with wine32, from the i386
# architecture (added when missing).
ledprog_windows_packages=(
    g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 nsis icoutils p7zip-full
    xvfb xdotool openbox
)

ledprog_install() {
    local wanted=("${ledprog_packages[@]}")
    [ "${1:-}" = "--windows" ] && wanted+=("${ledprog_windows_packages[@]}")
    local missing=() p
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    for p in "${missing[@]}"; do
        if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
            echo "Adding the i386 architecture (for $p)"
            $sudo dpkg --add-architecture i386
            break
        fi
    done
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

ledprog_build() {
    cmake -S "$LEDPROG_ROOT" -B "$LEDPROG_BUILD" -G Ninja -DLEDPROG_WERROR=ON "$@" >/dev/null
    cmake --build "$LEDPROG_BUILD" -j "$(nproc)"
}

# The Windows build folder, beside build/ unless LEDPROG_BUILD_WINDOWS names another.
LEDPROG_BUILD_WINDOWS="${LEDPROG_BUILD_WINDOWS:-$LEDPROG_ROOT/build-windows}"

# Cross-builds for Windows in LEDPROG_BUILD_WINDOWS, with Qt for Windows from its
# cache folder (built there first when it is missing: about 20 minutes).
ledprog_windows_build() {
    local qt
    qt="$("$LEDPROG_ROOT/scripts/qt-windows" | tail -n 1)"
    cmake -S "$LEDPROG_ROOT" -B "$LEDPROG_BUILD_WINDOWS" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$LEDPROG_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_FIND_ROOT_PATH="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DLEDPROG_LINUX_BUILD="$LEDPROG_BUILD" -DLEDPROG_WERROR=ON "$@" >/dev/null
    cmake --build "$LEDPROG_BUILD_WINDOWS" -j "$(nproc)"
}
