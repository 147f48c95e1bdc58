#!/usr/bin/env bash
# The release ships its binaries without debug sections; the debug archive beside
# it holds each one's debug information, at the same place under the name that
# the binary's .gnu_debuglink gives:
#   stripped_test.sh OBJCOPY OBJDUMP release.zip debug.zip
set -u
objcopy=$1
objdump=$2
release_zip=$3
debug_zip=$4
root=$(mktemp -d /tmp/glintfx-stripped.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir "$root/release" "$root/debug"
(cd "$root/release" && cmake -E tar xf "$release_zip") &&
    (cd "$root/debug" && cmake -E tar xf "$debug_zip") || { echo "FAIL: cannot unpack"; exit 1; }
folder=$(basename "$release_zip" .zip)
failures=0
for binary in calmsetup.exe glintfx.dll examples/glintfx_client.exe; do
    file="$root/release/$folder/$binary"
    sections=$("$objdump" -h "$file" | awk '$2 ~ /^\./ { print $2 }')
    if grep -q '^\.debug' <<<"$sections"; then
        echo "FAIL: $binary carries debug sections: $(grep '^\.debug' <<<"$sections" | xargs)"
        failures=$((failures + 1))
    fi
    rm -f "$root/link"
    "$objcopy" --dump-section .gnu_debuglink="$root/link" "$file" "$root/copy" 2>/dev/null
    link=$(tr '\0' '\n' <"$root/link" 2>/dev/null | head -n 1)
    if [ "$link" != "$(basename "$binary").debug" ]; then
        echo "FAIL: $binary names '$link' as its debug file"
        failures=$((failures + 1))
    fi
    debug="$root/debug/$folder/$binary.debug"
    if ! "$objdump" -h "$debug" 2>/dev/null | grep -q ' \.debug_info '; then
        echo "FAIL: the debug archive holds no debug information for $binary"
        failures=$((failures + 1))
    fi
    echo "$binary: $(stat -c %s "$file") bytes, debug information $(stat -c %s "$debug" 2>/dev/null) bytes"
done
exit $((failures != 0))
