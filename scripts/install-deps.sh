#!/bin/sh
# Installs every Debian package that building, testing and running the program needs.
# Idempotent: packages already present are skipped, and the package lists are fetched once.
set -eu

PKGS="build-essential cmake pkg-config make
qtbase5-dev qtbase5-dev-tools libqt5svg5
libxlsxwriter-dev libzip-dev libexpat1-dev libgsf-1-dev libglib2.0-dev libgmp-dev
libgtest-dev libgmock-dev libbenchmark-dev
fonts-noto-cjk xvfb xauth"

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
fi
echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
