#!/bin/bash
# Cross-builds, static and for 64-bit Windows, the libraries the program links: zlib, minizip
# (zlib's contrib), expat, libxml2, gmp with gmpxx, OpenSSL's libcrypto, libzip, GoogleTest
# with GoogleMock (for the test suite) and Qt (qtbase: Core, Gui, Widgets, Test, the windows and
# offscreen platform plugins), from the Debian source packages that scripts/windows/sources.sh
# fetched, into the cache described in common.sh.
#
#   scripts/windows/build-deps.sh                 build what is missing, print the prefix
#   scripts/windows/build-deps.sh --print-prefix  print the prefix for the current key only
#
# JOBS (default: every core) is the parallelism of each step. Each step logs to
# <key>/logs/<step>.log and stops the script with its name when it fails; a finished step is
# not built again (stamps/<step>), and a finished prefix (<key>/complete) builds nothing.
# Wall and CPU seconds of each step go to <key>/timings.txt.
set -euo pipefail
. "$(dirname "$0")/common.sh"

KEY=$(win_key)
ROOT=$WIN_CACHE/$KEY
PREFIX=$ROOT/prefix

if [ "${1:-}" = --print-prefix ]; then
    echo "$PREFIX"
    exit 0
fi
[ $# -eq 0 ] || win_die "unknown argument $1 (usage: $0 [--print-prefix])"

if [ -f "$ROOT/complete" ]; then
    echo "windows: the libraries for key $KEY are built already" >&2
    echo "$PREFIX"
    exit 0
fi

JOBS=${JOBS:-$(nproc)}
for p in $WIN_SOURCES; do
    win_source_dir "$p" > /dev/null
done
for t in $WIN_HOST-gcc-posix $WIN_HOST-g++-posix $WIN_HOST-ar cmake ninja pkg-config perl m4 autoreconf make; do
    command -v "$t" > /dev/null 2>&1 || win_die "$t is missing: run sh scripts/install-deps.sh windows"
done

mkdir -p "$ROOT/logs" "$ROOT/stamps" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
win_key_inputs > "$ROOT/inputs.txt"
TOOLCHAIN=$(cd "$WIN_HERE/../.." && pwd)/cmake/mingw-w64.cmake

# The plain compiler names, fixed to the posix thread model, first on PATH: build systems that
# form the names from the host triple (Qt's mkspec, OpenSSL, autotools) find these.
TOOLS=$ROOT/tools
mkdir -p "$TOOLS"
for t in gcc g++ cpp; do
    ln -sf "$(command -v "$WIN_HOST-$t-posix")" "$TOOLS/$WIN_HOST-$t"
done
export PATH="$TOOLS:$PATH"

# The same inputs give the same files: no locale, time zone or build path in the output.
export LC_ALL=C TZ=UTC
export SOURCE_DATE_EPOCH=1700000000
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS PKG_CONFIG_PATH
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"
MAP="-ffile-prefix-map=$ROOT/build=build -ffile-prefix-map=$WIN_CACHE/src=src"

# A fresh copy of a source tree, to build in (some build systems write into their sources).
fresh_copy() {
    rm -rf "$WORK"
    mkdir -p "$WORK"
    cp -a "$(win_source_dir "$1")" "$WORK/src"
}

# A CMake project of the sources in $1 configured in $WORK/build with the toolchain file.
cmake_configure() {
    local src=$1
    shift
    cmake -S "$src" -B "$WORK/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DMARROWIN_WIN_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
}

cmake_build() {
    cmake_configure "$@"
    cmake --build "$WORK/build" -j "$JOBS"
    cmake --install "$WORK/build"
}

# ---- the steps ------------------------------------------------------------------------------

# Debian: -O3 -DUNALIGNED_OK on amd64. Only the static library; Debian's source has no win32/
# makefile, so zlib's CMake project builds it, and the archive takes its usual name libz.a.
step_zlib() {
    fresh_copy zlib
    cmake_configure "$WORK/src" -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -DUNALIGNED_OK $MAP"
    cmake --build "$WORK/build" -j "$JOBS" --target zlibstatic
    install -m 644 "$WORK/build/libzlibstatic.a" "$PREFIX/lib/libz.a"
    install -m 644 "$WORK/src/zlib.h" "$WORK/build/zconf.h" "$PREFIX/include/"
    install -m 644 "$WORK/build/zlib.pc" "$PREFIX/lib/pkgconfig/"
}

# As Debian's libminizip: ioapi, mztools, unzip, zip and, on Windows, iowin32 (the wide
# character file functions), headers in include/minizip.
step_minizip() {
    fresh_copy zlib
    local dir=$WORK/src/contrib/minizip o=() f
    local version
    version=$(sed -n 's/^AC_INIT(\[minizip\], \[\([^]]*\)\].*/\1/p' "$dir/configure.ac")
    [ -n "$version" ] || win_die "minizip: no version in configure.ac"
    for f in ioapi mztools unzip zip iowin32; do
        # shellcheck disable=SC2086 # $MAP is several options
        "$WIN_HOST-gcc" -O2 -DNDEBUG $MAP -I"$PREFIX/include" -c "$dir/$f.c" -o "$WORK/$f.o"
        o+=("$WORK/$f.o")
    done
    rm -f "$PREFIX/lib/libminizip.a"
    "$WIN_HOST-ar" rcsD "$PREFIX/lib/libminizip.a" "${o[@]}"
    mkdir -p "$PREFIX/include/minizip"
    for f in crypt ioapi mztools unzip zip iowin32; do
        install -m 644 "$dir/$f.h" "$PREFIX/include/minizip/"
    done
    # shellcheck disable=SC2016 # ${prefix} is pkg-config's
    sed -e "s|@prefix@|$PREFIX|" -e 's|@exec_prefix@|${prefix}|' -e 's|@libdir@|${exec_prefix}/lib|' \
        -e 's|@includedir@|${prefix}/include|' -e "s|@PACKAGE_VERSION@|$version|" \
        -e 's|^Requires:.*|Requires.private: zlib|' -e '/^Libs.private:/d' \
        "$dir/minizip.pc.in" > "$PREFIX/lib/pkgconfig/minizip.pc"
}

# As Debian: autotools (its security patches test the configuration macros the autotools way,
# XML_DTD == 1, which CMake's header leaves empty), -DXML_GE=1 (allocation tracking against
# amplification). The library only.
step_expat() {
    fresh_copy expat
    (cd "$WORK/src/expat" && ./buildconf.sh)
    mkdir -p "$WORK/build"
    (cd "$WORK/build" && "$WORK/src/expat/configure" --build=x86_64-pc-linux-gnu --host="$WIN_HOST" \
        --prefix="$PREFIX" --enable-static --disable-shared --without-docbook --without-xmlwf \
        --without-examples --without-tests CFLAGS="-O2 -DNDEBUG -DXML_GE=1 $MAP")
    make -C "$WORK/build/lib" -j "$JOBS"
    make -C "$WORK/build" install-pkgconfigDATA
    make -C "$WORK/build/lib" install
}

# Minimal: the program hands libxml2 its pages as UTF-8 (or Latin-1, which is built in), so no
# iconv, ICU, zlib or lzma; no network, Python, programs or tests. Threads stay (win32).
step_libxml2() {
    fresh_copy libxml2
    cmake_build "$WORK/src" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG $MAP" \
        -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
        -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF \
        -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
        -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_LEGACY=OFF -DLIBXML2_WITH_THREADS=ON
}

# Debian: autoreconf (its patches change configure.ac and Makefile.am), --enable-cxx,
# --disable-fat on amd64 (generic x86-64 code), -O3. Windows takes static or shared, not both.
step_gmp() {
    fresh_copy gmp
    (cd "$WORK/src" && autoreconf -fi)
    mkdir -p "$WORK/build"
    (cd "$WORK/build" && "$WORK/src/configure" --build=x86_64-pc-linux-gnu --host="$WIN_HOST" \
        --prefix="$PREFIX" --enable-cxx --disable-fat --enable-static --disable-shared \
        CFLAGS="-O3 $MAP" CXXFLAGS="-O3 $MAP")
    make -C "$WORK/build" -j "$JOBS"
    make -C "$WORK/build" install
}

# Debian's choices where they apply (no-idea no-mdc2 no-rc5 no-zlib no-ssl3 no-ssl3-method
# enable-rfc3779 enable-cms no-capieng no-rdrand enable-ec_nistp_64_gcc_128), and for one
# program: static, no tests (only the libraries are built), no loadable modules or DSOs (the legacy
# provider, which the xls and xlsx decryption loads, is built into libcrypto), and no
# openssl.cnf read at start.
step_openssl() {
    fresh_copy openssl
    # shellcheck disable=SC2086 # $MAP is several options
    (cd "$WORK/src" && ./Configure mingw64 --cross-compile-prefix="$WIN_HOST-" \
        --prefix="$PREFIX" --libdir=lib no-shared no-tests no-dso no-module \
        no-autoload-config no-idea no-mdc2 no-rc5 no-zlib no-ssl3 no-ssl3-method \
        enable-rfc3779 enable-cms no-capieng no-rdrand enable-ec_nistp_64_gcc_128 \
        -DNDEBUG $MAP)
    make -C "$WORK/src" -j "$JOBS" build_libs
    make -C "$WORK/src" install_dev
    rm -f "$PREFIX"/lib/libssl.a "$PREFIX"/lib/pkgconfig/libssl.pc "$PREFIX"/lib/pkgconfig/openssl.pc
}

# Reading only, with zlib (deflate); no bzip2, lzma or encryption back end, no tools, tests,
# examples or documentation.
step_libzip() {
    fresh_copy libzip
    cmake_build "$WORK/src" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG $MAP" \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF \
        -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# GoogleTest and GoogleMock, for the test suite: Debian's CMake build, without their own tests.
step_googletest() {
    fresh_copy googletest
    cmake_build "$WORK/src" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG $MAP" -DBUILD_GMOCK=ON \
        -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgmock_build_tests=OFF
}

# qtbase, static, release, the modules the program uses (Core, Gui, Widgets, Test) and the
# plugins (windows, offscreen, minimal; the Windows styles; image formats). Debian's tarball
# lacks src/3rdparty/wintab and sqlite: no tablet events, no SQL. Relocatable, so that the
# program looks for anything of Qt's beside itself, never at this build's paths. zlib is ours.
step_qtbase() {
    rm -rf "$WORK"
    mkdir -p "$WORK/build"
    local src
    src=$(win_source_dir qtbase-opensource-src)
    (cd "$WORK/build" && "$src/configure" -prefix "$PREFIX" -xplatform win32-g++ \
        -device-option CROSS_COMPILE="$WIN_HOST-" -static -static-runtime -release \
        -opensource -confirm-license -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
        -system-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
        -no-feature-tabletevent -no-sql-sqlite -no-feature-sql -no-feature-network \
        -no-feature-xml -no-feature-concurrent -no-feature-printer -no-direct2d \
        -feature-relocatable -I "$PREFIX/include" -L "$PREFIX/lib" \
        QMAKE_CFLAGS+="$MAP" QMAKE_CXXFLAGS+="$MAP")
    make -C "$WORK/build" -j "$JOBS"
    make -C "$WORK/build" install
}

# The prefix holds static archives only, so each .pc file lists in Libs and Requires what a
# static link needs (callers use pkg-config without --static, as CMake's imported targets do),
# and the headers of libxml2 and expat are told that the library is static.
step_finish() {
    local pc
    for pc in "$PREFIX"/lib/pkgconfig/*.pc; do
        awk '
            /^Libs\.private:/ { sub(/^Libs\.private:[ \t]*/, ""); libs_private = $0; next }
            /^Requires\.private:/ { sub(/^Requires\.private:[ \t]*/, ""); req_private = $0; next }
            { line[++n] = $0 }
            END {
                for (i = 1; i <= n; i++) {
                    l = line[i]
                    if (l ~ /^Libs:/ && libs_private != "") l = l " " libs_private
                    if (l ~ /^Requires:/ && req_private != "") { l = l ", " req_private; req_private = "" }
                    print l
                }
                if (req_private != "") print "Requires: " req_private
            }' "$pc" > "$pc.tmp"
        sed -i 's/^Requires: , /Requires: /' "$pc.tmp"
        mv "$pc.tmp" "$pc"
    done
    grep -q -- '-DLIBXML_STATIC' "$PREFIX/lib/pkgconfig/libxml-2.0.pc" ||
        sed -i 's/^Cflags:.*/& -DLIBXML_STATIC/' "$PREFIX/lib/pkgconfig/libxml-2.0.pc"
    grep -q -- '-DXML_STATIC' "$PREFIX/lib/pkgconfig/expat.pc" ||
        sed -i 's/^Cflags:.*/& -DXML_STATIC/' "$PREFIX/lib/pkgconfig/expat.pc"
    # libtool's archives record this machine's paths and serve no CMake build.
    find "$PREFIX" -name '*.la' -delete
    rm -rf "$ROOT/build"
}

# ---- running them ---------------------------------------------------------------------------

run_step() {
    local name=$1 log=$ROOT/logs/$1.log rc wall user sys
    if [ -f "$ROOT/stamps/$name" ]; then
        echo "windows: $name is built already" >&2
        return
    fi
    echo "windows: building $name (log: $log)" >&2
    WORK=$ROOT/build/$name
    TIMEFORMAT="%R %U %S"
    # Outside any condition, so that errexit holds inside the step.
    set +e
    { time { (set -euxo pipefail; "step_$name") > "$log" 2>&1; }; } 2> "$ROOT/logs/$name.time"
    rc=$?
    set -e
    if [ "$rc" != 0 ]; then
        tail -n 30 "$log" >&2
        win_die "step $name failed (the whole output is in $log)"
    fi
    read -r wall user sys < "$ROOT/logs/$name.time"
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" -v j="$JOBS" -v c="$(nproc)" \
        'BEGIN { printf "%-8s wall %7.1f s  cpu %7.1f s  (JOBS=%s, %s cores)\n", n, w, u + s, j, c }' \
        >> "$ROOT/timings.txt"
    touch "$ROOT/stamps/$name"
}

for s in zlib minizip expat libxml2 gmp openssl libzip googletest qtbase finish; do
    run_step "$s"
done
touch "$ROOT/complete"
cat "$ROOT/timings.txt" >&2
echo "$PREFIX"
