#!/usr/bin/env bash
# Installs what a command needs on Debian 12, by purpose:
#   bash tools/setup.sh demo    what tools/demo.sh needs: compiler, CMake, Ninja,
#                               pkg-config, libpng and libwebp (no recommends)
#   bash tools/setup.sh playground  what tools/playground.sh needs: CMake, Ninja,
#                               Emscripten, Python (no recommends)
#   bash tools/setup.sh tests   everything: every build, suite and package check
#                               (the default, what tools/check.sh runs)
# Idempotent: it installs only packages that are missing. Runs as root, or
# through sudo.
set -euo pipefail

purpose=${1:-tests}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The demo: the native library and glintfx-render, nothing else.
demo_packages=(
    g++ cmake ninja-build pkg-config
    libpng-dev libwebp-dev
)
# The tests: every configuration and suite on top of the demo's set.
test_packages=(
    "${demo_packages[@]}"
    build-essential clang libclang-rt-14-dev python3
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang-format
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
    frei0r-plugins-dev ffmpeg melt
    # Kdenlive's own effect descriptions and the frei0r filters they describe, from
    # which the Kdenlive test learns the convention Kdenlive applies.
    kdenlive-data frei0r-plugins
    # Typing into Kdenlive's controls under Xvfb, for checks by hand.
    xdotool
    # The GEGL operation, the GIMP plug-in and the OBS filter, and the hosts that test them.
    libgegl-dev gegl libgimp2.0-dev gimp libobs-dev obs-studio xvfb
    gstreamer1.0-tools gstreamer1.0-plugins-bad gstreamer1.0-plugins-good
    wine wine32:i386 wine64 nsis osslsigncode openssl
    emscripten chromium nodejs
    # The Debian source package, its checks and its manual page.
    debhelper dh-python dpkg-dev lintian help2man man-db autopkgtest
    # Python bindings (built offline with Debian's interpreter) and the other processors.
    python3-dev pybind11-dev python3-pybind11 python3-numpy python3-build python3-setuptools
    python3-wheel python3-venv python3-pytest python3-pil
    g++-aarch64-linux-gnu qemu-user
    # The AVX-512 kernels on portable code, where the processor lacks AVX-512.
    libsimde-dev binutils
)

case $purpose in
demo)
    packages=("${demo_packages[@]}")
    apt_options=(--no-install-recommends)
    ;;
playground)
    packages=(cmake ninja-build emscripten python3)
    apt_options=(--no-install-recommends)
    ;;
tests)
    packages=("${test_packages[@]}")
    apt_options=()
    # npm comes with some builds of nodejs; Debian's own is a package of its own.
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    ;;
*)
    echo "usage: $0 [demo|playground|tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup ($purpose): everything is installed"
else
    echo "setup ($purpose): installing ${missing[*]}"
    for p in "${missing[@]}"; do
        if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
            $SUDO dpkg --add-architecture i386
        fi
    done
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" </dev/null
fi

if [ "$purpose" = tests ]; then
    # The browser tests' driver, at the versions of the committed lock file.
    web_tests="$(dirname "$0")/../tests/web"
    if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json" 2>/dev/null; then
        echo "setup: npm ci in tests/web"
        (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error &&
            cp package-lock.json node_modules/.installed-lock.json)
    fi
fi
