#!/usr/bin/env bash
# The 32-bit and the x64 module side by side in one 64-bit Wine prefix, as on
# 64-bit Windows: each regsvr32 writes the class in its own registry view (the
# 64-bit view, and the 32-bit one under WOW6432Node), read back with
# reg query /reg:64 and /reg:32; a 64-bit and a 32-bit COM client each activate
# the module of their own bitness; unregistering either leaves the other
# registered and working, and deletes the product key in its own view only.
# Registration changes the prefix's registry, so this runs as one test entry
# that holds the suite's registry lock. It uses the caller's WINEPREFIX (which
# must be a 64-bit one), or makes a throw-away 64-bit one.
#
# Through COM each client also renders the cross-platform frame table, which
# must be the committed reference.
#
# usage: wine_views_test.sh WIN32_BUILD glintfx.dll glintfx_client.exe com_client_test.exe
#                           crossplatform_frames.exe
#   WIN32_BUILD is the 32-bit Windows build tree; the other four are the x64 build's.
set -u
win32_build=$1
dll64_unix=$2
client64=$3
com_test64=$4
frames64=$5
dll32_unix=$win32_build/server/glintfx.dll
client32=$win32_build/examples/glintfx_client.exe
com_test32=$win32_build/tests/server/com_client_test.exe
frames32=$win32_build/tests/crossplatform/crossplatform_frames.exe
reference=$(dirname "${BASH_SOURCE[0]}")/../crossplatform/frames_packed.txt
for file in "$dll32_unix" "$client32" "$com_test32" "$frames32"; do
    if [ ! -f "$file" ]; then
        echo "FAILED: $file is missing: build the 32-bit Windows build (preset windows) first"
        exit 1
    fi
done

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-prefix.sh"
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEARCH=win64
fi
wine_prefix_unless_given glintfx-wine64
if [ -n "$wine_root" ]; then
    wine_boot
fi
if [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    echo "FAILED: $WINEPREFIX is not a 64-bit prefix (WINEARCH=win64)"
    exit 1
fi

class_key='HKCR\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}'
product_key='HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5'
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
step() { echo "--- $*"; }

dll32=$(winepath -w "$dll32_unix" 2>/dev/null)
dll64=$(winepath -w "$dll64_unix" 2>/dev/null)

# The class as reg query /s prints it when the server key names path.
layout() {
    printf '%s\n' \
        '' \
        'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}' \
        '    (Default)    REG_SZ    Orvane Glint Class' \
        '' \
        'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}\InprocServer32' \
        "    (Default)    REG_SZ    $1" \
        '    ThreadingModel    REG_SZ    Both' \
        ''
}
# expect_class VIEW PATH: the view holds exactly the class for PATH ("" for none).
expect_class() {
    local actual
    if [ -z "$2" ]; then
        wine reg query "$class_key" "/reg:$1" >/dev/null 2>&1 &&
            fail "the $1-bit view still holds the class"
        return
    fi
    actual=$(wine reg query "$class_key" /s "/reg:$1" 2>&1 | tr -d '\r')
    if [ "$actual" != "$(layout "$2")" ]; then
        fail "the $1-bit view's class layout"
        diff <(layout "$2") <(echo "$actual")
    fi
}
has_product_key() { wine reg query "$product_key" "/reg:$1" >/dev/null 2>&1; }
# client BITS SUITE: the COM client of that bitness runs the suite against its module.
client() {
    if [ "$1" = 64 ]; then
        GLINTFX_MODULE_PATH=$dll64 wine "$com_test64" --gtest_brief=1 --gtest_filter="$2.*" ||
            fail "64-bit client, $2 suite"
    else
        GLINTFX_MODULE_PATH=$dll32 wine "$com_test32" --gtest_brief=1 --gtest_filter="$2.*" ||
            fail "32-bit client, $2 suite"
    fi
}
# Unregistered.ProductKeyIsGone is about the product key in the client's view;
# these steps check the class alone there.
class_gone() {
    local test=$com_test32 dll=$dll32
    if [ "$1" = 64 ]; then test=$com_test64 dll=$dll64; fi
    GLINTFX_MODULE_PATH=$dll wine "$test" --gtest_brief=1 --gtest_filter='Unregistered.ClassIsGone' ||
        fail "$1-bit client still finds the class"
}

# Start from nothing in either view.
for view in 32 64; do
    wine reg delete "$class_key" /f "/reg:$view" >/dev/null 2>&1
    wine reg delete "$product_key" /f "/reg:$view" >/dev/null 2>&1
done

step "regsvr32 of each module writes its own view"
wine regsvr32 /s "$dll32" || fail "regsvr32 of the 32-bit module returned $?"
expect_class 32 "$dll32"
expect_class 64 ""
wine regsvr32 /s "$dll64" || fail "regsvr32 of the x64 module returned $?"
expect_class 64 "$dll64"
expect_class 32 "$dll32"
for view in 32 64; do
    has_product_key $view && fail "registration wrote the product key in the $view-bit view"
done

step "a 64-bit and a 32-bit client each activate the module of their bitness"
client 64 Registered
client 32 Registered
step "the example client of each bitness renders both effects"
pictures=$(mktemp -d)
wine "$client64" "$(winepath -w "$pictures")" >/dev/null || fail "64-bit example client returned $?"
wine "$client32" "$(winepath -w "$pictures")" >/dev/null || fail "32-bit example client returned $?"
rm -rf "$pictures"
step "through COM, each bitness renders the frame table exactly"
reference_win=$(winepath -w "$reference" 2>/dev/null)
wine "$frames64" --com --expect "$reference_win" >/dev/null || fail "64-bit frame table through COM"
wine "$frames32" --com --expect "$reference_win" >/dev/null || fail "32-bit frame table through COM"

step "unregistering the x64 module leaves the 32-bit one"
for view in 32 64; do wine reg add "$product_key" /f "/reg:$view" >/dev/null 2>&1; done
wine regsvr32 /u /s "$dll64" || fail "unregistration of the x64 module returned $?"
expect_class 64 ""
expect_class 32 "$dll32"
has_product_key 64 && fail "the 64-bit view's product key is still there"
has_product_key 32 || fail "the x64 module deleted the 32-bit view's product key"
class_gone 64
client 32 Registered

step "unregistering the 32-bit module leaves the x64 one"
wine regsvr32 /s "$dll64" || fail "second registration of the x64 module returned $?"
wine reg add "$product_key" /f /reg:64 >/dev/null 2>&1
wine regsvr32 /u /s "$dll32" || fail "unregistration of the 32-bit module returned $?"
expect_class 32 ""
expect_class 64 "$dll64"
has_product_key 32 && fail "the 32-bit view's product key is still there"
has_product_key 64 || fail "the 32-bit module deleted the 64-bit view's product key"
class_gone 32
client 64 Registered

step "the x64 module unregistered too: nothing is left in either view"
wine regsvr32 /u /s "$dll64" || fail "last unregistration returned $?"
expect_class 64 ""
expect_class 32 ""
client 64 Unregistered
client 32 Unregistered
for view in 32 64; do wine reg delete 'HKLM\SOFTWARE\ORVANE' /f "/reg:$view" >/dev/null 2>&1; done

if [ "$failures" -ne 0 ]; then
    echo "$failures step(s) failed"
    exit 1
fi
echo "all steps passed"
