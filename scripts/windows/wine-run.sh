#!/bin/sh
# Runs a Windows program under wine: wine-run.sh [--prefix DIR] PROGRAM.exe [ARGUMENTS...]
# The wine prefix is DIR, else $WINEPREFIX, else wine/ in the current folder; it is made on
# first use (once, when several programs start at the same time). Wine's own messages are off
# (WINEDEBUG=-all unless set), it offers no Mono or Gecko download, and Qt programs draw
# offscreen unless QT_QPA_PLATFORM says otherwise. Offscreen, Qt on Windows reads its fonts
# from QT_QPA_FONTDIR only: unless set, the folder of Debian's Noto CJK fonts (fonts-noto-cjk),
# which draw Chinese and Latin text. The exit code is the program's.
# The prefix has a home of its own (DIR.home): the user's folders inside it (Desktop,
# Documents) are not the real home's, and no menu entry or icon of a program installed there
# reaches the desktop of the machine (winemenubuilder is off).
# Wine hands no QT_* variable of the caller's to the program: these go into the prefix's
# registry (HKCU\Environment) instead, rewritten whenever they change, so that one prefix
# serves one such setting at a time.
set -eu

if [ "${1:-}" = --prefix ]; then
    [ $# -ge 3 ] || { echo "usage: $0 [--prefix DIR] PROGRAM [ARGUMENTS...]" >&2; exit 2; }
    WINEPREFIX=$2
    shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] PROGRAM [ARGUMENTS...]" >&2; exit 2; }
WINEPREFIX=${WINEPREFIX:-$PWD/wine}
case $WINEPREFIX in
    /*) ;;
    *) WINEPREFIX=$PWD/$WINEPREFIX ;;
esac
command -v wine > /dev/null 2>&1 || { echo "$0: wine is missing (sh scripts/install-deps.sh windows)" >&2; exit 2; }

export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export HOME="$WINEPREFIX.home"
mkdir -p "$HOME"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -z "${QT_QPA_FONTDIR:-}" ]; then
    cjk=$(find /usr/share/fonts -name 'NotoSansCJK-Regular.ttc' 2> /dev/null | head -n 1)
    if [ -n "$cjk" ]; then
        QT_QPA_FONTDIR="Z:$(dirname "$cjk")"
        export QT_QPA_FONTDIR
    fi
fi

qt_env=$(env | grep '^QT_' | LC_ALL=C sort)
if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$qt_env" != "$(cat "$WINEPREFIX/qt-environment" 2>/dev/null)" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wineboot --init > "$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; exit 1; }
        fi
        if [ "$qt_env" != "$(cat "$WINEPREFIX/qt-environment" 2>/dev/null)" ]; then
            sed -n 's/=.*//p' "$WINEPREFIX/qt-environment" 2> /dev/null | while IFS= read -r name; do
                wine reg delete 'HKCU\Environment' /v "$name" /f > /dev/null 2>&1 || true
            done
            echo "$qt_env" | while IFS= read -r line; do
                [ -n "$line" ] || continue
                wine reg add 'HKCU\Environment' /v "${line%%=*}" /d "${line#*=}" /f > /dev/null 2>&1 ||
                    { echo "$0: cannot set ${line%%=*} in $WINEPREFIX" >&2; exit 1; }
            done
            echo "$qt_env" > "$WINEPREFIX/qt-environment"
        fi
    ) 9> "$WINEPREFIX.lock"
fi

exec wine "$@"
