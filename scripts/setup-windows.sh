#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks to cross-build Quorvane for Windows
# and to test that build under Wine: mingw-w64 with posix threads, GoogleTest's
# sources, 64-bit Wine, NSIS for the installer, zip, and a virtual X server with a
# window manager for the dialog. Quick when everything is there: apt runs only
# for missing packages.
#
# 64-bit Wine alone runs 64-bit programs: no i386 multiarch and no wine32 is
# needed. Debian's "wine" package brings the wine/wineserver commands and
# takes wine64 as its engine when wine32 is absent.
set -euo pipefail

packages=(
    cmake ninja-build
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    googletest
    wine wine64
    nsis
    zip unzip  # the Windows zip of scripts/build-windows.sh, and its check in scripts/test.sh
    xvfb xauth openbox imagemagick fonts-liberation  # the dialog under Wine, its screenshot, "Courier New" stand-in
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-windows: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
