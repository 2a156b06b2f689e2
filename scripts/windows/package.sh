#!/bin/sh
# The Windows package from the cross-built programs in build-win/ (or $BUILD_WIN) and the
# tutorial and condition help that the Linux build wrote (its build folder is the argument):
#   build-win/Marrowin-<version>-win64.zip     the files to unpack and run
#   build-win/Marrowin-<version>-setup.exe     the installer (NSIS, windows/installer/)
# Both hold marrowin.exe, marrowin-cli.exe, sheettool.exe, vrel.ico, lib/ (the two PDFs) and
# demo/ (the demo workbooks). The program loads no translation, so no Qt .qm file comes along.
set -eu
. "$(dirname "$0")/common.sh"
ROOT_DIR=$(cd "$WIN_HERE/../.." && pwd)
BUILD_WIN=${BUILD_WIN:-$ROOT_DIR/build-win}
LINUX_BUILD=${1:-$ROOT_DIR/build}

VERSION=$(sed -n 's/^project(marrowin VERSION \([0-9.]*\).*/\1/p' "$ROOT_DIR/CMakeLists.txt")
[ -n "$VERSION" ] || win_die "no version in the project() line of CMakeLists.txt"
NAME=Marrowin-$VERSION-win64
STAGE=$BUILD_WIN/package/$NAME
TUTORIAL="$LINUX_BUILD/lib/《Marrowin(Quorvel)V1.0》教程.pdf"
HELP="$LINUX_BUILD/lib/条件表达式说明.pdf"
for f in "$TUTORIAL" "$HELP"; do
    [ -s "$f" ] || win_die "$f is missing (the Linux build writes it: make build)"
done
for exe in marrowin marrowin-cli sheettool; do
    [ -f "$BUILD_WIN/$exe.exe" ] || win_die "$BUILD_WIN/$exe.exe is missing (sh scripts/windows/build.sh)"
done

rm -rf "$BUILD_WIN/package"
mkdir -p "$STAGE/lib" "$STAGE/demo"
for exe in marrowin marrowin-cli sheettool; do
    "$WIN_HOST-strip" -o "$STAGE/$exe.exe" "$BUILD_WIN/$exe.exe"
done
cp "$ROOT_DIR/data/vrel.ico" "$STAGE/"
# Qt's own Chinese for its dialogs' buttons and the file dialog, looked for in translations/
# beside the program: Debian's qttranslations5-l10n, whose files serve every system.
QM=/usr/share/qt5/translations/qtbase_zh_CN.qm
[ -s "$QM" ] || win_die "$QM is missing (the package qttranslations5-l10n: sh scripts/install-deps.sh)"
mkdir -p "$STAGE/translations"
cp "$QM" "$STAGE/translations/"
cp "$TUTORIAL" "$HELP" "$STAGE/lib/"
(cd "$ROOT_DIR/data/demo" && find . -type f \( -name '*.xlsx' -o -name '*.xls' \) | LC_ALL=C sort |
    while IFS= read -r f; do
        mkdir -p "$STAGE/demo/$(dirname "$f")"
        cp "$f" "$STAGE/demo/$f"
    done)
# The same times on every file, so that the same inputs give the same archives.
find "$STAGE" -exec touch -h -d @"${SOURCE_DATE_EPOCH:-1700000000}" {} +

ZIP=$BUILD_WIN/$NAME.zip
rm -f "$ZIP"
(cd "$BUILD_WIN/package" && find "$NAME" -type f | LC_ALL=C sort > files.txt &&
    cmake -E tar cf "$ZIP" --format=zip --files-from=files.txt)
echo "windows: $ZIP" >&2

# The installer's lists of files: File for each one in its folder, and in the uninstaller
# Delete for each one and RMDir for each folder, deepest first.
NSH=$BUILD_WIN/package/nsis
mkdir -p "$NSH"
cp "$ROOT_DIR/windows/installer/marrowin.nsi" "$NSH/"
(cd "$STAGE" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort) > "$NSH/dirs.txt"
(cd "$STAGE" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$NSH/files.txt"
{
    echo 'SetOutPath "$INSTDIR"'
    grep -v / "$NSH/files.txt" | while IFS= read -r f; do
        printf 'File "%s/%s"\n' "$STAGE" "$f"
    done
    while IFS= read -r d; do
        printf 'SetOutPath "$INSTDIR\\%s"\n' "$(echo "$d" | tr / '\\')"
        grep "^$d/[^/]*$" "$NSH/files.txt" | while IFS= read -r f; do
            printf 'File "%s/%s"\n' "$STAGE" "$f"
        done
    done < "$NSH/dirs.txt"
} > "$NSH/files.nsh"
{
    while IFS= read -r f; do
        printf 'Delete "$INSTDIR\\%s"\n' "$(echo "$f" | tr / '\\')"
    done < "$NSH/files.txt"
    LC_ALL=C sort -r "$NSH/dirs.txt" | while IFS= read -r d; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$(echo "$d" | tr / '\\')"
    done
} > "$NSH/unfiles.nsh"
SETUP=$BUILD_WIN/Marrowin-$VERSION-setup.exe
rm -f "$SETUP"
(cd "$NSH" && makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DOUTFILE="$SETUP" \
    marrowin.nsi) >&2 || win_die "makensis failed"
echo "windows: $SETUP" >&2
