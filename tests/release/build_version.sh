#!/usr/bin/env bash
# Builds the Windows release of this source tree as another version:
#   build_version.sh SOURCE BUILD VERSION TOOLCHAIN GENERATOR MAKE_PROGRAM
# into BUILD (glintfx-VERSION-win32.zip there), with the tests and benchmarks
# off and without the x64 half (the upgrade it serves is of the 32-bit
# install). A build that is already there is brought up to date.
set -eu
source_dir=$1 build_dir=$2 version=$3 toolchain=$4 generator=$5 make_program=$6
cmake -S "$source_dir" -B "$build_dir" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DGLINTFX_TESTS=OFF -DGLINTFX_BENCH=OFF -DGLINTFX_RELEASE_X64=OFF \
    -DGLINTFX_VERSION_OVERRIDE="$version" >/dev/null
cmake --build "$build_dir" --target release -j 4
test -f "$build_dir/glintfx-$version-win32.zip"
