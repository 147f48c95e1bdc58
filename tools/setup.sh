#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12. Idempotent:
# it installs only packages that are missing. Runs as root, or through sudo.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
    build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config python3
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang-format
    g++-mingw-w64-i686 mingw-w64-tools
    libpng-dev libwebp-dev
    frei0r-plugins-dev ffmpeg
    wine wine32:i386 nsis
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: everything is installed"
    exit 0
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" </dev/null
