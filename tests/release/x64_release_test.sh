#!/usr/bin/env bash
# The release's x64 half: x64\glintfx.dll and x64\examples\glintfx_client.exe are
# x86-64 binaries that need no DLL beyond the system's, export the server's four
# entry points by name, are stripped with their debug files in the debug archive
# at the same place, and carry the version; the 32-bit files beside them stay
# 32-bit. In a fresh 64-bit Wine prefix both servers of the unpacked release
# register, each in its own registry view, and the example client of each
# bitness renders both effects through its server.
#   x64_release_test.sh OBJDUMP_X64 CHECK_VERSIONS VERSION QUAD PRODUCT release.zip debug.zip
set -u
objdump=$1
check_versions=$2
version=$3
quad=$4
product=$5
release_zip=$6
debug_zip=$7

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-prefix.sh"
# Its own 64-bit prefix, whatever the suite's prefix is.
unset WINEPREFIX
export WINEARCH=win64
wine_private_prefix glintfx-x64-release
mkdir "$wine_root/release" "$wine_root/debug"
(cd "$wine_root/release" && cmake -E tar xf "$release_zip") &&
    (cd "$wine_root/debug" && cmake -E tar xf "$debug_zip") || { echo "FAIL: cannot unpack"; exit 1; }
folder=$(basename "$release_zip" .zip)
top=$wine_root/release/$folder
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

for binary in x64/glintfx.dll x64/examples/glintfx_client.exe; do
    file=$top/$binary
    headers=$("$objdump" -p -h "$file" 2>&1) || { fail "$binary is not a PE32+ file"; continue; }
    grep -q 'file format pei-x86-64' <<<"$headers" || fail "$binary is not x86-64"
    grep '\.debug' <<<"$headers" | grep -q . && fail "$binary carries debug sections"
    imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers" | sort -u | xargs)
    for dll in $imports; do
        case $dll in
        kernel32.dll | advapi32.dll | ole32.dll | msvcrt.dll | user32.dll) ;;
        *) fail "$binary needs $dll" ;;
        esac
    done
    "$objdump" -s -j .gnu_debuglink "$file" >/dev/null 2>&1 || fail "$binary names no debug file"
    "$objdump" -h "$wine_root/debug/$folder/$binary.debug" 2>/dev/null | grep -q ' \.debug_info ' ||
        fail "the debug archive holds no debug information for $binary"
    echo "$binary: $(stat -c %s "$file") bytes, imports $imports"
done
exports=$("$objdump" -p "$top/x64/glintfx.dll" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^\t\[/ { print $NF } on && !/^\t\[/ { on = 0 }' | sort | xargs)
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer" ] ||
    fail "x64/glintfx.dll exports: $exports"
python3 "$check_versions" "$version" "$quad" "$product" "$top/x64/glintfx.dll" \
    "$top/x64/examples/glintfx_client.exe" || fail "version resources"
for binary in glintfx.dll examples/glintfx_client.exe calmsetup.exe setup.exe; do
    file "$top/$binary" | grep -q 'PE32 executable.*Intel 80386' || fail "$binary is not 32-bit"
done
grep -q 'x64\\glintfx.dll' "$top/README.txt" || fail "README.txt does not name x64\\glintfx.dll"

wine_boot || { echo "FAIL: wineboot"; exit 1; }
class_key='HKCR\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}\InprocServer32'
dll32=$(winepath -w "$top/glintfx.dll")
dll64=$(winepath -w "$top/x64/glintfx.dll")
wine regsvr32 /s "$dll32" || fail "regsvr32 glintfx.dll returned $?"
wine regsvr32 /s "$dll64" || fail "regsvr32 x64\\glintfx.dll returned $?"
for view in 32:"$dll32" 64:"$dll64"; do
    path=$(wine reg query "$class_key" /ve "/reg:${view%%:*}" 2>/dev/null | tr -d '\r' |
        sed -n 's/^    (Default)    REG_SZ    //p')
    [ "$path" = "${view#*:}" ] || fail "the ${view%%:*}-bit view names '$path'"
done
pictures=$(winepath -w "$wine_root")
wine "$top/x64/examples/glintfx_client.exe" "$pictures" || fail "x64 example client returned $?"
wine "$top/examples/glintfx_client.exe" "$pictures" || fail "32-bit example client returned $?"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
