#!/bin/sh
# Cross-builds the project for 64-bit Windows into build-win/ (or $BUILD_WIN) against the
# libraries of the cache (scripts/windows/build-deps.sh builds them when missing): marrowin.exe
# (the windows, no console), marrowin-cli.exe (the same program for the console: the verbs from
# cmd.exe or PowerShell), sheettool.exe and, with TESTS=ON, the test programs. Every program is
# static: no DLL beside it. Messages go to standard error.
set -eu
. "$(dirname "$0")/common.sh"
ROOT_DIR=$(cd "$WIN_HERE/../.." && pwd)
BUILD_WIN=${BUILD_WIN:-$ROOT_DIR/build-win}
JOBS=${JOBS:-$(nproc)}
TESTS=${TESTS:-OFF}

PREFIX=$(JOBS=$JOBS bash "$WIN_HERE/build-deps.sh" | tail -n 1)
[ -f "$PREFIX/lib/libQt5Core.a" ] || win_die "no cross-built libraries in $PREFIX"

# The tests, once configured in, stay so (a later build of the programs alone leaves them be).
tests_option=""
[ "$TESTS" = ON ] && tests_option=-DMARROWIN_WIN_TESTS=ON
cmake -S "$ROOT_DIR" -B "$BUILD_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT_DIR/cmake/mingw-w64.cmake" -DMARROWIN_WIN_PREFIX="$PREFIX" $tests_option >&2
if [ "$TESTS" = ON ]; then
    cmake --build "$BUILD_WIN" -j "$JOBS" >&2
else
    cmake --build "$BUILD_WIN" -j "$JOBS" --target marrowin marrowin-cli sheettool >&2
fi

# A DLL of the compiler's runtime or of a library would have to sit beside the programs.
for exe in marrowin marrowin-cli sheettool; do
    dlls=$("$WIN_HOST-objdump" -p "$BUILD_WIN/$exe.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
    foreign=$(echo "$dlls" | tr ' ' '\n' | grep -i -E '^(lib|qt|zlib|icu)' | tr '\n' ' ' || true)
    [ -z "$foreign" ] || win_die "$exe.exe needs DLLs that Windows lacks: $foreign"
done
echo "windows: $BUILD_WIN/marrowin.exe, marrowin-cli.exe and sheettool.exe built" >&2
