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
# Installing needs root: the script uses sudo when it is not run as root. Without root and
# without sudo (or when apt-get fails) it prints the line to run as root instead, and exits 1
# when a package is missing.
# It also generates the locale de_DE.UTF-8 once, for the test that a saved number keeps its
# decimal point under a locale with a decimal comma.
set -eu
MODE="${1:-}"

PKGS="build-essential cmake pkg-config make
qtbase5-dev qtbase5-dev-tools qttranslations5-l10n
libminizip-dev zlib1g-dev libzip-dev libexpat1-dev libxml2-dev libgmp-dev libssl-dev
libgtest-dev libgmock-dev libbenchmark-dev
fonts-noto-cjk xdg-utils xvfb xauth locales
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
    mingw-w64-x86-64-dev wine wine64 nsis fonts-noto-cjk qttranslations5-l10n"
fi

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# Root, or sudo for whoever is not: without either, nothing can be installed here, and the
# script says what to run as root instead (and fails when a package is missing).
SUDO=""
NO_ROOT=""
if [ "$(id -u)" != 0 ]; then
    if command -v sudo > /dev/null 2>&1; then
        SUDO="sudo"
    else
        NO_ROOT=1
    fi
fi

# Says that what $1 describes needs root and prints the command line $2 to run as root.
by_hand() {
    if [ -n "$NO_ROOT" ]; then
        echo "install-deps: $1 needs root; this user is not root, and sudo is not installed." >&2
    else
        echo "install-deps: $1 failed (see above)." >&2
    fi
    echo "install-deps: as root (for instance after 'su -'), run:" >&2
    echo "" >&2
    echo "    $2" >&2
    echo "" >&2
}

# The list of locales locale-gen makes (another file only for the script's own test).
LOCALE_GEN="${MARROWIN_LOCALE_GEN:-/etc/locale.gen}"
LOCALE_BY_HAND="echo 'de_DE.UTF-8 UTF-8' >> $LOCALE_GEN && locale-gen"

# A locale with a decimal comma, generated once through $LOCALE_GEN. Failing only means that
# the test which needs it is skipped.
has_comma_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-*8$'; }
comma_locale() {
    has_comma_locale && return 0
    if [ -n "$NO_ROOT" ]; then
        by_hand "generating the locale de_DE.UTF-8 (for the test of numbers under a decimal comma)" \
            "$LOCALE_BY_HAND"
        echo "install-deps: until then, that test is skipped." >&2
        return 0
    fi
    echo "install-deps: generating the locale de_DE.UTF-8" >&2
    if grep -q '^de_DE\.UTF-8 UTF-8' "$LOCALE_GEN" 2>/dev/null; then
        :
    elif grep -q '^# *de_DE\.UTF-8 UTF-8' "$LOCALE_GEN" 2>/dev/null; then
        $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' "$LOCALE_GEN" || return 1
    else
        echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a "$LOCALE_GEN" > /dev/null || return 1
    fi
    $SUDO locale-gen >&2
}
no_comma_locale() {
    echo "install-deps: could not generate de_DE.UTF-8; the test under a decimal comma is skipped" >&2
}

# The Windows cross-build's packages are the build machine's; then come Debian's sources.
finish() {
    if [ "$MODE" = windows ]; then
        exec sh "$(dirname "$0")/windows/sources.sh"
    fi
    comma_locale || no_comma_locale
    exit 0
}

if [ -z "$missing" ]; then
    finish
fi

INSTALL_BY_HAND="apt-get update && apt-get install -y --no-install-recommends$missing"
if [ -n "$NO_ROOT" ]; then
    echo "install-deps: these Debian packages are missing:$missing" >&2
    if has_comma_locale; then
        by_hand "installing them" "$INSTALL_BY_HAND"
    else
        by_hand "installing them" "$INSTALL_BY_HAND && $LOCALE_BY_HAND"
    fi
    echo "install-deps: then run this again (or make run, make test)." >&2
    exit 1
fi

echo "install-deps: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! $SUDO apt-get update -qq >&2 || ! $SUDO apt-get install -y -qq --no-install-recommends $missing >&2; then
    by_hand "installing$missing" "$INSTALL_BY_HAND"
    exit 1
fi
finish
