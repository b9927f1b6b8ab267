#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Quorvane.
# Quick when everything is already there: apt runs only for missing packages.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev
    nlohmann-json3-dev  # the JSON reader of the command-line tool (header-only)
    qt6-base-dev fonts-liberation
    xvfb xauth imagemagick
    clang libclang-rt-14-dev
    help2man file man-db bash-completion desktop-file-utils  # man pages, the .deb and its checks
    libpq-dev                        # the record store's client library
    postgresql                       # its tests' throw-away server (scripts/pg-test-server.sh); the
                                     # packaged cluster is never used: it keeps its own port and socket
    chromium                         # the HTML report opened headless in the tests
    lintian devscripts rpm  # the packages' checks (hardening-check), the .rpm
    zsh fish tmux  # the completion's test, and trying it by hand
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
