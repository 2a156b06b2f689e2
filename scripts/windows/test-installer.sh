#!/bin/sh
# The installer under wine, in a wine prefix of its own (made afresh in the folder given, else
# installer-test/ beside the installer): installed silently (/S) for the user, without
# administrator rights; the installed marrowin-cli answers "merge --help" and merges the
# installed demo folder; the shortcuts and the uninstaller's registry key are there; the
# uninstaller (/S) then leaves no file, shortcut or registry key of the program behind.
#   test-installer.sh Marrowin-<version>-setup.exe [FOLDER]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
SETUP=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
WORK=${2:-$(dirname "$SETUP")/installer-test}
fail() {
    echo "installer: $*" >&2
    exit 1
}
[ -f "$SETUP" ] || fail "$SETUP is missing (make windows)"
rm -rf "$WORK"
mkdir -p "$WORK"
PREFIX=$WORK/wine
run() { "$HERE/wine-run.sh" --prefix "$PREFIX" "$@"; }
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Marrowin'

# A first program run makes the prefix; what the user's profile holds then is the reference.
run cmd /c exit 0 > /dev/null 2>&1 || true
USERDIR=$PREFIX/drive_c/users/$(id -un)
[ -d "$USERDIR" ] || USERDIR=$(find "$PREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
# Links followed: the user's Desktop and Documents are links into the prefix's own home.
list_profile() { (cd "$PREFIX/drive_c" && find -L users ProgramData "Program Files" 2> /dev/null | LC_ALL=C sort); }
list_profile > "$WORK/before.txt"

(cd "$WORK" && run "$SETUP" /S) || fail "the silent install failed"
APP=$USERDIR/AppData/Local/Programs/Marrowin
for f in marrowin.exe marrowin-cli.exe sheettool.exe vrel.ico uninstall.exe \
    "lib/《Marrowin(Quorvel)V1.0》教程.pdf" lib/条件表达式说明.pdf demo/各单位报表/1-第一分公司.xlsx; do
    [ -f "$APP/$f" ] || fail "$f was not installed into $APP"
done
[ -f "$USERDIR/Desktop/Marrowin 电子表格工具.lnk" ] || fail "no shortcut on the Desktop"
find "$USERDIR" -path '*Start Menu*' -name 'Marrowin 电子表格工具.lnk' | grep -q . || fail "no shortcut in the Start menu"
run reg query "$KEY" /v UninstallString > /dev/null 2>&1 || fail "no uninstall entry in the registry"
echo "installer: installed into $APP, with both shortcuts and the uninstall entry"

INSTALLED='C:\users\'$(basename "$USERDIR")'\AppData\Local\Programs\Marrowin'
help=$(cd "$WORK" && run "$INSTALLED\\marrowin-cli.exe" merge --help) || fail "marrowin-cli merge --help failed"
echo "$help" | grep -q '^用法：marrowin merge 文件夹 --template 样表' || fail "merge --help printed: $help"
echo "installer: the installed marrowin-cli answers merge --help"

status=0
(cd "$WORK" && run "$INSTALLED\\marrowin-cli.exe" merge "$INSTALLED\\demo\\各单位报表" \
    --template "$INSTALLED\\demo\\各单位报表\\1-第一分公司.xlsx" -o 'Z:'"$(echo "$WORK" | tr / '\\')"'\合并结果.xlsx') \
    > "$WORK/merge.txt" 2>&1 || status=$?
cat "$WORK/merge.txt"
# Every demo workbook read, the xls one too.
[ "$status" = 0 ] || fail "the merge of the demo folder ended with $status"
[ -s "$WORK/合并结果.xlsx" ] || fail "the merge wrote no workbook"
for w in 1-第一分公司.xlsx 4-财务部.xls 5-办公室.xlsx; do
    grep -q "正在合并：$w" "$WORK/merge.txt" || fail "the merge did not take $w"
done
echo "installer: the installed program merged the demo folder (exit code $status)"

(cd "$WORK" && run "$INSTALLED\\uninstall.exe" /S) || fail "the uninstaller failed"
# The uninstaller copies itself away and runs from there: wait for it to finish.
for _ in $(seq 1 60); do
    [ -e "$APP" ] || break
    sleep 1
done
WINEPREFIX=$PREFIX wineserver -w 2> /dev/null || true
[ ! -e "$APP" ] || fail "the uninstaller left $(find "$APP" | head -n 5 | tr '\n' ' ')"
run reg query "$KEY" > /dev/null 2>&1 && fail "the uninstaller left its registry key"
list_profile > "$WORK/after.txt"
left=$(LC_ALL=C comm -13 "$WORK/before.txt" "$WORK/after.txt" | grep -v -i -E '/(temp|cache)(/|$)' || true)
[ -z "$left" ] || fail "left after the uninstall: $left"
echo "installer: the uninstaller removed every file, shortcut and the registry key"
