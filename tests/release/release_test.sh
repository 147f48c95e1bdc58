#!/usr/bin/env bash
# The Windows release under Wine, as a user meets it, one case per run:
#   release_test.sh CASE release.zip
# Each case unpacks the archive into a fresh private prefix (its own wineserver,
# the only one stopped) at C:\glintfx-<version>-win32 and runs calmsetup.exe from
# there, which starts setup.exe beside it.
#
# Cases:
#   install_uninstall  success; registry, files, the installed example client
#                      from another directory; the silent uninstaller removes
#                      everything; the client then gets REGDB_E_CLASSNOTREG
#   dll_missing        glintfx.dll is not in the package: result 2
#   dll_broken         glintfx.dll is no DLL, so it cannot be registered: result 5
#   no_product_key     the product key was deleted by hand: DllUnregisterServer
#                      fails, the uninstaller reports 8 and still removes all
#   other_folder       setup.exe by hand: a log path with blanks and "-s" in it,
#                      another install folder (/D=); its exit code is the result;
#                      calmsetup then reinstalls into that folder
# A failed installation leaves no file, class key or product key behind.
set -u
case_name=$1
release_zip=$2

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-prefix.sh"
wine_private_prefix glintfx-release
root=$wine_root
failures=0
fail() {
    echo "FAIL [$case_name]: $*"
    failures=$((failures + 1))
}
expect_equal() {  # what, expected, actual
    if [ "$2" != "$3" ]; then fail "$1: expected '$2', got '$3'"; fi
}

if ! wine_boot; then
    echo "FAIL [$case_name]: wineboot -i failed"
    exit 1
fi

drive_c="$WINEPREFIX/drive_c"
folder=$(basename "$release_zip" .zip)
package="$drive_c/$folder"
package_win="C:\\$folder"
install_dir="$drive_c/kelvane"
work="$root/work"
mkdir -p "$work"
(cd "$drive_c" && cmake -E tar xf "$release_zip") || { echo "FAIL: cannot unpack $release_zip"; exit 1; }
[ -f "$package/calmsetup.exe" ] && [ -f "$package/setup.exe" ] ||
    { echo "FAIL: the archive holds no $folder/calmsetup.exe and setup.exe"; exit 1; }

class_key='HKCR\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}'
product_key='HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5'
vendor_key='HKLM\SOFTWARE\ORVANE'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane Lumaweave 1.5'
installed_files="LICENSE.txt README.txt examples/glintfx_client.c examples/glintfx_client.exe
    glintfx.dll include/glintfx.h uninstall.exe"

# Output to files, never to a pipe: Wine services started by a run keep its
# standard handles open.
wine_out() {  # name, program, arguments...: stdout in $root/NAME.out, status in $status
    local name=$1
    shift
    (cd "$work" && timeout -k 5 120 wine "$@" >"$root/$name.out" 2>"$root/$name.err" </dev/null)
    status=$?
}
reg_query() {  # key [options]: the key's listing, carriage returns dropped
    wine reg query "$@" >"$root/reg.out" 2>/dev/null </dev/null
    local rc=$?
    tr -d '\r' <"$root/reg.out"
    return $rc
}
launcher() {
    wine_out calmsetup "$package_win\\calmsetup.exe"
    expect_equal "calmsetup output" "$(printf '%s\n' "$@")" "$(tr -d '\r' <"$root/calmsetup.out")"
}
log_result() {
    tr -d '\r' <"$install_dir/setup.log" 2>/dev/null | sed -n '/^\[ResponseResult\]$/,/^\[/p' |
        sed -n 's/^ResultCode=//p'
}
# Nothing of the product: no class, product, vendor or uninstall key, and no file
# in the install directory but the result log.
expect_nothing_installed() {
    reg_query "$class_key" >/dev/null && fail "$1: the class key is there"
    reg_query "$product_key" >/dev/null && fail "$1: the product key is there"
    reg_query "$vendor_key" >/dev/null && fail "$1: HKLM\\SOFTWARE\\ORVANE is there"
    reg_query "$uninstall_key" >/dev/null && fail "$1: the Add/Remove Programs entry is there"
    local left
    left=$(cd "$install_dir" 2>/dev/null && find . -mindepth 1 ! -name setup.log | sort | xargs)
    expect_equal "$1: left in the install directory" "" "$left"
}
# Runs the installed uninstaller silently and waits for it: it runs from a copy
# of itself in the temporary folder, and the prefix's wineserver ends once that
# copy and Wine's services have ended. Its result is in $uninstall_result.
uninstall() {
    rm -f "$drive_c/uninstall.log"
    wine_out uninstall 'C:\Kelvane\uninstall.exe' -s '-f2C:\uninstall.log'
    expect_equal "uninstall.exe exit status" 0 "$status"
    timeout 120 wineserver -w || fail "the uninstaller did not end"
    uninstall_result=$(tr -d '\r' <"$drive_c/uninstall.log" 2>/dev/null | sed -n 's/^ResultCode=//p')
}
client_from_elsewhere() {  # client path (Windows)
    wine_out client "$1"
}

case $case_name in
install_uninstall)
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "calmsetup exit status" 0 "$status"
    expect_equal "result in the log" 0 "$(log_result)"

    expected=$(printf '%s\n' '' \
        'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}' \
        '    (Default)    REG_SZ    Orvane Glint Class' '' \
        'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}\InprocServer32' \
        '    (Default)    REG_SZ    C:\Kelvane\glintfx.dll' \
        '    ThreadingModel    REG_SZ    Both' '')
    expected_class=$expected
    expect_equal "class keys" "$expected" "$(reg_query "$class_key" /s)"
    expected=$(printf '%s\n' '' 'HKEY_LOCAL_MACHINE\SOFTWARE\ORVANE\Orvane Lumaweave 1.5' \
        '    InstallPath    REG_SZ    C:\Kelvane' '    Version    REG_SZ    1.5' '')
    expect_equal "product key" "$expected" "$(reg_query "$product_key" /s)"
    listing=$(reg_query "$uninstall_key")
    for value in 'DisplayName    REG_SZ    Orvane Lumaweave 1.5' 'DisplayVersion    REG_SZ    1.5' \
                 'UninstallString    REG_SZ    "C:\Kelvane\uninstall.exe"' \
                 'QuietUninstallString    REG_SZ    "C:\Kelvane\uninstall.exe" -s'; do
        grep -qxF "    $value" <<<"$listing" || fail "Add/Remove Programs entry lacks: $value"
    done
    for f in $installed_files; do
        [ -f "$install_dir/$f" ] || fail "not installed: $f"
    done
    for f in glintfx.dll include/glintfx.h examples/glintfx_client.exe; do
        cmp -s "$package/$f" "$install_dir/$f" || fail "installed $f differs from the package's"
    done

    client_from_elsewhere 'C:\Kelvane\examples\glintfx_client.exe'
    expect_equal "installed client exit status" 0 "$status"
    expect_equal "installed client output" "glintfx_client: both effects rendered as expected" \
        "$(tr -d '\r' <"$root/client.out")"

    # Installing again over the installed product changes nothing.
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "second calmsetup exit status" 0 "$status"
    expect_equal "class keys after the second installation" "$expected_class" \
        "$(reg_query "$class_key" /s)"

    uninstall
    expect_equal "uninstaller result" 0 "$uninstall_result"
    expect_nothing_installed "after uninstalling"

    client_from_elsewhere "$package_win\\examples\\glintfx_client.exe"
    expect_equal "client exit status without the server" 1 "$status"
    grep -q 'CoCreateInstance failed: 0x80040154 (REGDB_E_CLASSNOTREG' "$root/client.err" ||
        fail "the client did not fail with REGDB_E_CLASSNOTREG: $(tr -d '\r' <"$root/client.err" | head -n 3)"
    ;;
no_product_key)
    launcher "Starting unattended installation." "Installation succeeded."
    wine reg delete "$product_key" /f >/dev/null 2>&1 </dev/null || fail "cannot delete the product key"
    uninstall
    expect_equal "uninstaller result" 8 "$uninstall_result"
    expect_nothing_installed "after uninstalling"
    ;;
other_folder)
    mkdir -p "$drive_c/my -s logs"
    wine_out setup "$package_win\\setup.exe" -s '-f2C:\my -s logs\result.log' '/D=C:\Lumaweave'
    expect_equal "setup.exe exit status" 0 "$status"
    expect_equal "result in the log" 0 \
        "$(tr -d '\r' <"$drive_c/my -s logs/result.log" 2>/dev/null | sed -n 's/^ResultCode=//p')"
    expect_equal "registered module" '    (Default)    REG_SZ    C:\Lumaweave\glintfx.dll' \
        "$(reg_query "$class_key\\InprocServer32" /ve | grep REG_SZ)"
    expect_equal "install path in the product key" '    InstallPath    REG_SZ    C:\Lumaweave' \
        "$(reg_query "$product_key" /v InstallPath | grep REG_SZ)"
    [ -f "$drive_c/Lumaweave/glintfx.dll" ] || fail "nothing installed in C:\Lumaweave"
    [ -e "$install_dir" ] && fail "C:\Kelvane was made"
    # Installed again without /D=, the product stays where it is.
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "registered module after reinstalling" \
        '    (Default)    REG_SZ    C:\Lumaweave\glintfx.dll' \
        "$(reg_query "$class_key\\InprocServer32" /ve | grep REG_SZ)"
    expect_equal "files in C:\\Kelvane" "setup.log" "$(ls "$install_dir" | xargs)"
    ;;
dll_missing | dll_broken)
    if [ "$case_name" = dll_missing ]; then
        rm "$package/glintfx.dll"
        code=2
    else
        echo "not a module" >"$package/glintfx.dll"
        code=5
    fi
    launcher "Starting unattended installation." "Installation failed $code."
    expect_equal "calmsetup exit status" "$code" "$status"
    expect_equal "result in the log" "$code" "$(log_result)"
    expect_nothing_installed "after the failure"
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    for f in "$root"/*.out "$root"/*.err; do
        [ -s "$f" ] && { echo "--- $(basename "$f")"; tr -d '\r' <"$f" | head -n 40; }
    done
    exit 1
fi
echo "[$case_name] passed"
