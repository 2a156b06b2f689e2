#!/bin/sh
# Installs every Debian package that building, testing and running the program needs
# ("fuzz" as argument: also what the fuzz targets need; "bench": also what makes the
# benchmarks' folders of workbooks, bench/peer_folders.h, and what the figures beside the
# peer tools run, bench/peers_batch.sh: the peers' Python and LibreOffice, /usr/bin/time,
# valgrind for profiling, node and npm for SheetJS unless the machine has its own).
# The Debian package (make package) and its test need dpkg-dev, file, lintian,
# desktop-file-utils and appstream. (Redrawing the icon, data/icons/make_icons.sh, needs
# librsvg2-bin and icoutils, which the build does not.)
# "windows" as argument: only what the Windows cross-build needs (the mingw-w64 compiler with
# posix threads, wine to run its programs, nsis for the installer, the host's build tools),
# then the Debian source packages of the libraries it cross-builds (scripts/windows/sources.sh).
# Idempotent: packages already present are skipped, and the package lists are fetched once,
# only when something is missing. Nothing is downloaded from anywhere but the Debian archive.
set -eu

PKGS="build-essential cmake pkg-config make
qtbase5-dev qtbase5-dev-tools
libminizip-dev zlib1g-dev libzip-dev libexpat1-dev libxml2-dev libgmp-dev libssl-dev
libgtest-dev libgmock-dev libbenchmark-dev
fonts-noto-cjk xdg-utils xvfb xauth
dpkg-dev file lintian desktop-file-utils appstream"
if [ "${1:-}" = fuzz ]; then
    PKGS="$PKGS clang"
fi
if [ "${1:-}" = bench ]; then
    PKGS="$PKGS python3 python3-xlwt python3-xlsxwriter python3-openpyxl python3-xlrd python3-pandas
    libreoffice-calc time unzip valgrind"
    command -v node > /dev/null 2>&1 || PKGS="$PKGS nodejs"
    command -v npm > /dev/null 2>&1 || PKGS="$PKGS npm"
fi
if [ "${1:-}" = windows ]; then
    PKGS="build-essential cmake ninja-build make pkg-config perl m4 autoconf automake libtool dpkg-dev xz-utils
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev wine wine64 nsis fonts-noto-cjk"
fi

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" != 0 ]; then
        SUDO="sudo"
    fi
    echo "install-deps: installing$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >&2
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing >&2
fi

if [ "${1:-}" = windows ]; then
    exec sh "$(dirname "$0")/windows/sources.sh"
fi
