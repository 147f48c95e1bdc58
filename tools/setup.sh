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
    frei0r-plugins-dev ffmpeg melt
    wine wine32:i386 nsis
    emscripten chromium nodejs
    python3-dev pybind11-dev python3-pybind11 python3-numpy python3-build python3-setuptools
    python3-wheel python3-venv python3-pytest python3-pil
)
# npm comes with some builds of nodejs; Debian's own is a package of its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: everything is installed"
else
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq "${missing[@]}" </dev/null
fi

# The browser tests' driver, at the versions of the committed lock file.
web_tests="$(dirname "$0")/../tests/web"
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json" 2>/dev/null; then
    echo "setup: npm ci in tests/web"
    (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error &&
        cp package-lock.json node_modules/.installed-lock.json)
fi
