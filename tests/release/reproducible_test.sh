#!/usr/bin/env bash
# Two builds of one source tree give the same release archive, and the same
# debug archive beside it, byte for byte:
#   reproducible_test.sh SOURCE_DIR RELEASE_ZIP_NAME
# Builds the release twice, in fresh build folders at different paths and at
# different times, and compares the archives. (The suite's own build may hold an
# archive of an older commit, so it is not one of the two.)
set -u
source_dir=$1
zip_name=$2
root=$(mktemp -d /tmp/glintfx-repro.XXXXXX)
trap 'rm -rf "$root"' EXIT
build() {  # folder
    if ! { cmake -S "$source_dir" -B "$1" -G Ninja \
            --toolchain "$source_dir/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
            -DGLINTFX_TESTS=OFF -DGLINTFX_BENCH=OFF &&
           cmake --build "$1" --target release -j 4; } >"$root/build.log" 2>&1; then
        cat "$root/build.log"
        echo "FAIL: the build in $1 failed"
        exit 1
    fi
}
build "$root/first"
sleep 1
build "$root/second build"
release_zip="$root/first/$zip_name"
second="$root/second build/$zip_name"
if ! cmp "$release_zip" "$second"; then
    echo "FAIL: the archives differ"
    python3 - "$release_zip" "$second" <<'PY'
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:])
for x in a.infolist():
    y = b.getinfo(x.filename) if x.filename in b.namelist() else None
    if y is None or (x.CRC, x.date_time, x.external_attr) != (y.CRC, y.date_time, y.external_attr):
        print("differs:", x.filename)
PY
    exit 1
fi
echo "identical: $(basename "$release_zip"), $(stat -c %s "$release_zip") bytes"
debug_zip=${zip_name%.zip}-debug.zip
cmp "$root/first/$debug_zip" "$root/second build/$debug_zip" || { echo "FAIL: the debug archives differ"; exit 1; }
echo "identical: $debug_zip, $(stat -c %s "$root/first/$debug_zip") bytes"
