#!/bin/sh
# Fetches the Debian source packages that the Windows cross-build compiles (apt-get source,
# with Debian's patches applied) into the cache's src/ folder (see common.sh). When apt knows
# no source packages yet, adds deb-src entries mirroring the machine's Debian entries, in
# /etc/apt/sources.list.d/marrowin-deb-src.sources or .list, and runs apt-get update.
# Idempotent: a package already unpacked at the version apt offers is not fetched again.
set -eu
. "$(dirname "$0")/common.sh"

SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
fi

has_deb_src() {
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
    grep -qsiE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources && return 0
    return 1
}

# The machine's Debian entries (not other vendors' repositories, which may serve no sources),
# turned into source entries: one-line entries of sources.list and deb822 paragraphs alike.
add_deb_src() {
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || win_die "the Debian release name is unknown (/etc/os-release)"
    tmp=$(mktemp)
    if ls /etc/apt/sources.list.d/*.sources > /dev/null 2>&1; then
        awk -v RS= -v ORS='\n\n' -v codename="$codename" '
            {
                types = ""; uris = ""; suites = ""; enabled = "yes"; out = ""
                n = split($0, lines, "\n")
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    if (line ~ /^[[:space:]]*#/) continue
                    if (tolower(line) ~ /^types:/) { types = line; line = "Types: deb-src" }
                    if (tolower(line) ~ /^uris:/) uris = line
                    if (tolower(line) ~ /^suites:/) suites = line
                    if (tolower(line) ~ /^enabled:/) enabled = tolower(line)
                    out = out line "\n"
                }
                if (types ~ /[[:space:]]deb([[:space:]]|$)/ && uris ~ /debian/ && suites ~ codename \
                    && enabled !~ /no/)
                    printf "%s\n", out
            }' /etc/apt/sources.list.d/*.sources > "$tmp"
        target=/etc/apt/sources.list.d/marrowin-deb-src.sources
    fi
    if [ ! -s "$tmp" ]; then
        grep -hsE "^[[:space:]]*deb[[:space:]].*debian.*[[:space:]]$codename" \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
            sed 's/^[[:space:]]*deb[[:space:]]/deb-src /' > "$tmp" || true
        target=/etc/apt/sources.list.d/marrowin-deb-src.list
    fi
    [ -s "$tmp" ] || { rm -f "$tmp"; win_die "no Debian entry found in /etc/apt/sources.list*"; }
    echo "windows: adding source entries to $target" >&2
    $SUDO install -m 644 "$tmp" "$target"
    rm -f "$tmp"
    $SUDO apt-get update -qq >&2
}

if ! has_deb_src; then
    add_deb_src
fi
# Entries present but no package lists fetched for them yet.
if [ -z "$(win_source_version zlib)" ]; then
    $SUDO apt-get update -qq >&2
fi

mkdir -p "$WIN_CACHE/src"
for p in $WIN_SOURCES; do
    v=$(win_source_version "$p")
    [ -n "$v" ] || win_die "apt offers no source package $p"
    dir="$WIN_CACHE/src/${p}_${v#*:}"
    if [ ! -f "$dir/.tree" ]; then
        echo "windows: fetching the source of $p $v" >&2
        rm -rf "$dir" "$dir.part"
        mkdir -p "$dir.part"
        (cd "$dir.part" && apt-get source -qq "$p=$v" > fetch.log 2>&1) ||
            { cat "$dir.part/fetch.log" >&2; win_die "apt-get source $p=$v failed"; }
        tree=$(cd "$dir.part" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' | head -n 1)
        [ -n "$tree" ] || win_die "apt-get source $p=$v unpacked nothing"
        echo "$tree" > "$dir.part/.tree"
        mv "$dir.part" "$dir"
    fi
    echo "${v#*:}" > "$WIN_CACHE/src/$p.version"
done
