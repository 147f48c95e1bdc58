#!/usr/bin/env bash
# Two builds of one source tree give the same release archive, byte for byte:
#   reproducible_test.sh SOURCE_DIR RELEASE_ZIP
# Builds the release a second time in a fresh build folder at another path,
# later than the first, and compares the archives.
set -u
source_dir=$1
release_zip=$2
root=$(mktemp -d /tmp/glintfx-repro.XXXXXX)
trap 'rm -rf "$root"' EXIT
log="$root/build.log"
if ! { cmake -S "$source_dir" -B "$root/second build" -G Ninja \
        --toolchain "$source_dir/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DGLINTFX_TESTS=OFF -DGLINTFX_BENCH=OFF &&
       cmake --build "$root/second build" --target release -j 4; } >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: the second build failed"
    exit 1
fi
second="$root/second build/$(basename "$release_zip")"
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
