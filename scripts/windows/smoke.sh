#!/bin/sh
# Checks the cross-built libraries: builds windows/smoke with cmake/mingw-w64.cmake against the
# prefix (the argument, else the one of the current key), makes sure the program needs no DLL
# but Windows' own, runs it under wine in an empty folder (wine prefix and folder inside the
# build folder, build-win-smoke/ unless SMOKE_BUILD says otherwise) and checks what it printed
# and the files it left, as Linux sees them.
set -eu
. "$(dirname "$0")/common.sh"
ROOT_DIR=$(cd "$WIN_HERE/../.." && pwd)
PREFIX=${1:-$(bash "$WIN_HERE/build-deps.sh" --print-prefix)}
BUILD=${SMOKE_BUILD:-$ROOT_DIR/build-win-smoke}
JOBS=${JOBS:-$(nproc)}
LOG=$BUILD/smoke-build.log

[ -f "$PREFIX/lib/libQt5Core.a" ] || win_die "no cross-built libraries in $PREFIX (run scripts/windows/build-deps.sh)"

mkdir -p "$BUILD"
cmake -S "$ROOT_DIR/windows/smoke" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT_DIR/cmake/mingw-w64.cmake" -DMARROWIN_WIN_PREFIX="$PREFIX" > "$LOG" 2>&1 ||
    { cat "$LOG" >&2; win_die "smoke: configuring failed"; }
cmake --build "$BUILD" -j "$JOBS" >> "$LOG" 2>&1 ||
    { tail -n 40 "$LOG" >&2; win_die "smoke: building failed (see $LOG)"; }
EXE=$BUILD/smoke.exe

# A DLL of the compiler's runtime or of a library would have to sit beside the program.
dlls=$("$WIN_HOST-objdump" -p "$EXE" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
echo "smoke: smoke.exe imports only $dlls"
foreign=$(echo "$dlls" | tr ' ' '\n' | grep -i -E '^(lib|qt|zlib|icu)' | tr '\n' ' ' || true)
[ -z "$foreign" ] || win_die "smoke: smoke.exe needs DLLs that Windows lacks: $foreign"

RUN=$BUILD/run
rm -rf "$RUN"
mkdir -p "$RUN"
status=0
(cd "$RUN" && "$WIN_HERE/wine-run.sh" --prefix "$BUILD/wine" "$EXE") > "$BUILD/output.txt" 2>&1 || status=$?
cat "$BUILD/output.txt"
[ "$status" = 0 ] || win_die "smoke: smoke.exe failed under wine (exit code $status)"
grep -q '^smoke: \([0-9]*\) of \1 checks passed' "$BUILD/output.txt" || win_die "smoke: not every check passed"

# What the program wrote through the wide-character functions bears the same name on Linux.
[ "$(cat "$RUN/单位汇总_二〇二四.txt" 2>/dev/null)" = "宽字符文件名" ] ||
    win_die "smoke: the file of Chinese name is missing or wrong on the Linux side"
[ -s "$RUN/样例工作簿.zip" ] || win_die "smoke: the zip of Chinese name is missing on the Linux side"
echo "smoke: the files of Chinese name are there on the Linux side too"
