#!/usr/bin/env bash
# The Windows module under Wine, as an installer and COM clients meet it:
#   regsvr32 writes exactly the class layout; COM activates and renders both
#   effects (the example client) and unloads the module once it may; regsvr32 /u
#   fails while the product key is absent and succeeds once it exists.
# Registration changes the prefix's registry, so this runs as one test entry that
# holds the suite's registry lock. It uses the caller's WINEPREFIX, or makes a
# throw-away one (stopping only that prefix's wineserver).
#
# usage: wine_com_test.sh glintfx.dll glintfx_client.exe com_client_test.exe [64]
# With 64 the module and clients are the x64 ones, in a 64-bit prefix: the
# module registers itself in the 64-bit registry view, which reg (a 32-bit
# program under Wine's launcher) then reads with /reg:64.
set -u
dll_unix=$1
client=$2
com_test=$3
reg_view=()
if [ "${4:-}" = 64 ]; then
    reg_view=(/reg:64)
fi
reg() { wine reg "$@" "${reg_view[@]}"; }

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-prefix.sh"
wine_prefix_unless_given glintfx-wine
if [ -n "$wine_root" ]; then
    wine_boot
fi

class_key='HKCR\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}'
product_key='HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5'
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
step() { echo "--- $*"; }

dll=$(winepath -w "$dll_unix" 2>/dev/null)
export GLINTFX_MODULE_PATH="$dll"

# Start from an unregistered class and no product key.
wine regsvr32 /u /s "$dll" >/dev/null 2>&1
reg delete "$product_key" /f >/dev/null 2>&1

step "regsvr32 registers"
wine regsvr32 /s "$dll" || fail "regsvr32 returned $?"

step "reg query shows exactly the class layout"
expected=$(printf '%s\n' \
    '' \
    'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}' \
    '    (Default)    REG_SZ    Orvane Glint Class' \
    '' \
    'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}\InprocServer32' \
    "    (Default)    REG_SZ    $dll" \
    '    ThreadingModel    REG_SZ    Both' \
    '')
actual=$(reg query "$class_key" /s 2>&1 | tr -d '\r')
if [ "$actual" != "$expected" ]; then
    fail "registry layout"
    diff <(echo "$expected") <(echo "$actual")
fi
reg query "$product_key" >/dev/null 2>&1 && fail "registration wrote the product key"

step "COM clients while registered"
wine "$com_test" --gtest_filter='Registered.*' || fail "Registered suite"
step "example client"
wine "$client" || fail "example client returned $?"

step "regsvr32 /u without the product key fails, but removes the class"
wine regsvr32 /u /s "$dll" && fail "unregistration succeeded without the product key"
wine "$com_test" --gtest_filter='Unregistered.*' || fail "Unregistered suite"

step "regsvr32 /u twice: still fails, still no class"
wine regsvr32 /u /s "$dll" && fail "second unregistration succeeded"

step "with the product key, regsvr32 /u succeeds and deletes it"
wine regsvr32 /s "$dll" || fail "second registration returned $?"
reg add "$product_key" /f >/dev/null 2>&1 || fail "could not create the product key"
wine regsvr32 /u /s "$dll" || fail "unregistration with the product key returned $?"
reg query "$product_key" >/dev/null 2>&1 && fail "product key still there"
reg query 'HKLM\SOFTWARE\ORVANE' >/dev/null 2>&1 || fail "the product key's parent went too"
reg delete 'HKLM\SOFTWARE\ORVANE' /f >/dev/null 2>&1
wine "$com_test" --gtest_filter='Unregistered.*' || fail "Unregistered suite after success"

if [ "$failures" -ne 0 ]; then
    echo "$failures step(s) failed"
    exit 1
fi
echo "all steps passed"
