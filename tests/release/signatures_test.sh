#!/usr/bin/env bash
# Every program and DLL of the signed release carries a valid Authenticode
# signature (SHA-256) by the build's certificate, as osslsigncode verifies it
# against that certificate's chain:
#   signatures_test.sh OSSLSIGNCODE CAFILE|- release.zip [FILE...]
# CAFILE - verifies against the system's trusted roots. Each FILE (a binary that
# the installer carries inside, such as its plug-in) is verified too.
set -u
osslsigncode=$1
cafile=$2
release_zip=$3
shift 3
root=$(mktemp -d /tmp/glintfx-signatures.XXXXXX)
trap 'rm -rf "$root"' EXIT
(cd "$root" && cmake -E tar xf "$release_zip") || { echo "FAIL: cannot unpack"; exit 1; }
ca_options=()
if [ "$cafile" != - ]; then ca_options=(-CAfile "$cafile"); fi
failures=0
count=0
while IFS= read -r -d '' file; do
    name=${file#"$root"/*/}
    [[ $file == "$root"/* ]] || name=$(basename "$file")
    count=$((count + 1))
    if ! report=$("$osslsigncode" verify "${ca_options[@]}" -in "$file" 2>&1) ||
        ! grep -q '^Signature verification: ok' <<<"$report"; then
        echo "FAIL: $name: no valid signature"
        grep -i 'fail\|error\|no signature' <<<"$report" | head -n 5
        failures=$((failures + 1))
        continue
    fi
    grep -q 'Message digest algorithm  : SHA256' <<<"$report" ||
        { echo "FAIL: $name is not signed with SHA-256"; failures=$((failures + 1)); }
    echo "$name: $(grep -m1 'Subject:' <<<"$report" | sed 's/^[[:space:]]*//')"
done < <({ find "$root" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z
    [ $# -eq 0 ] || printf '%s\0' "$@"; })
# calmsetup, setup, the server and the client, each for both bitnesses where built.
if [ "$count" -lt 4 ]; then
    echo "FAIL: only $count binaries in $release_zip"
    failures=$((failures + 1))
fi
exit $((failures != 0))
