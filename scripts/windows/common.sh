# shellcheck shell=sh
# Shared by the scripts of the Windows cross-build (sourced, not run).
# The cross-built libraries live outside the clone, in a cache that survives `make clean` and
# a fresh clone: MARROWIN_WIN_CACHE, by default ${XDG_CACHE_HOME:-$HOME/.cache}/marrowin-win.
#   src/<package>_<version>/      each Debian source package, unpacked with its patches applied
#   <key>/prefix/                 the static libraries, headers, Qt's tools and mkspecs
#   <key>/logs/<step>.log         the full output of each step of the build
#   <key>/timings.txt             wall and CPU seconds of each step
#   <key>/inputs.txt              what the key was made from
# The key is derived from the source package versions, the toolchain's package versions and
# the build recipes (build-deps.sh and cmake/mingw-w64.cmake, without their comments), so
# that a change of any of them builds a new prefix beside the old one and an unchanged rerun
# builds nothing. JOBS is not part of it: the parallelism does not change what is built.

WIN_HERE=$(cd "$(dirname "$0")" && pwd)
WIN_CACHE=${MARROWIN_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/marrowin-win}
# shellcheck disable=SC2034 # used by the scripts that source this file
WIN_HOST=x86_64-w64-mingw32

# The Debian source packages that give the libraries, in build order.
WIN_SOURCES="zlib expat libxml2 gmp openssl libzip qtbase-opensource-src googletest"

# The packages whose versions decide what the compiler produces.
WIN_TOOLCHAIN="gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
mingw-w64-x86-64-dev autoconf automake libtool"

win_die() {
    echo "windows: $*" >&2
    exit 1
}

# The version apt-get source would fetch for a source package: the highest one the source
# lists offer (empty when none is known).
win_source_version() {
    _best=""
    for _v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
        if [ -z "$_best" ] || dpkg --compare-versions "$_v" gt "$_best"; then
            _best=$_v
        fi
    done
    echo "$_best"
}

# The unpacked tree of a source package at the version recorded in the sources folder.
win_source_dir() {
    _d=$(cat "$WIN_CACHE/src/$1.version" 2>/dev/null) || win_die "the source of $1 is missing: run sh scripts/install-deps.sh windows"
    _tree=$(cat "$WIN_CACHE/src/$1_$_d/.tree" 2>/dev/null) || win_die "the source of $1 $_d is incomplete: run sh scripts/install-deps.sh windows"
    echo "$WIN_CACHE/src/$1_$_d/$_tree"
}

win_key_inputs() {
    for p in $WIN_SOURCES; do
        echo "source $p $(cat "$WIN_CACHE/src/$p.version" 2>/dev/null || echo missing)"
    done
    for p in $WIN_TOOLCHAIN; do
        echo "tool $p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo missing)"
    done
    for f in scripts/windows/build-deps.sh cmake/mingw-w64.cmake; do
        echo "recipe $f $(grep -v '^[[:space:]]*#' "$WIN_HERE/../../$f" | grep -v '^[[:space:]]*$' | sha256sum | cut -c1-16)"
    done
}

win_key() {
    win_key_inputs | sha256sum | cut -c1-16
}
