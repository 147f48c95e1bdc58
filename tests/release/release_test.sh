#!/usr/bin/env bash
# The Windows release under Wine, as a user meets it, one case per run:
#   release_test.sh CASE release.zip hold_module.exe hold_mutex.exe [older.zip]
# Each case unpacks the archive into a fresh private prefix (its own wineserver,
# the only one stopped) at C:\glintfx-<version>-win32 and runs calmsetup.exe from
# there, which starts setup.exe beside it.
#
# Cases:
#   install_uninstall  success; registry, files, the installed example client
#                      from another directory; the silent uninstaller, started
#                      from the installed folder, removes everything before it
#                      ends; the client then gets REGDB_E_CLASSNOTREG
#   dll_missing        glintfx.dll is not in the package: result 2
#   dll_broken         glintfx.dll is no DLL, so it cannot be registered: result 5
#   no_product_key     the product key was deleted by hand: DllUnregisterServer
#                      fails, the uninstaller reports 8 and still removes all
#   other_folder       setup.exe by hand: a log path with blanks and "-s" in it,
#                      another install folder (/D=); its exit code is the result;
#                      calmsetup then reinstalls into that folder
#   invalid_folder     /D= relative, a drive's root, a name NSIS refuses: result
#                      3, and nothing is installed anywhere
#   package_folder     /D= the unpacked package's own folder: installed, and the
#                      package's files are intact
#   reinstall_copy_fails  a reinstallation that cannot write into examples\:
#                      result 4, and the earlier install still works
#   reinstall_dll_broken  a reinstallation from a package with a broken DLL:
#                      result 5, and the earlier install still works
#   stale_uninstaller  the uninstaller of an earlier install folder, and a copy
#                      in a user's folder: result 9, nothing changed
#   held_dll           an application holds glintfx.dll: the uninstaller removes
#                      the rest, schedules the DLL for the next restart: result 10
#   reinstall_held_dll an application holds glintfx.dll: a reinstallation puts
#                      the new one in place, the old one goes at the next restart
#   in_the_way         a folder with the user's README.txt and LICENSE.txt: /D=
#                      there, and a product key edited to name it, are refused
#                      (12, 9) and the user's files stay; so does the uninstaller
#                      (9) while the record names that folder
#   relative_record    InstallPath "." (and InstallLocation "." without the
#                      product key): the uninstaller refuses with 9 and deletes
#                      nothing, neither in the install folder nor in %TEMP%
#   held_then_reinstall  an uninstall while glintfx.dll is held (10, deletion at
#                      restart), then a reinstallation (0): the restart
#                      (wineboot -r) keeps the new install
#   setup_running      while another setup holds the product's mutex, setup,
#                      uninstall.exe and calmsetup fail with 14 and change
#                      nothing; then two setups at once, six times: each 0 or
#                      14, and the install works after every pair; then two
#                      calmsetups at once: one 0, the other 14, the log 0 and
#                      the install working
#   interrupted        setup killed while glintfx.dll~glintfx-old exists:
#                      glintfx.dll is there and serves, and the next setup
#                      repairs the run from the journal and leaves no
#                      ~glintfx-* file and no journal
#   interrupted_uninstall  the same kill, then the uninstaller: it removes the
#                      install and the interrupted run's files and journal
#   upgrade            (with the release of an earlier version, older.zip) the
#                      earlier version installed, then this one: it takes over
#                      the folder, the earlier version's product key and
#                      Add/Remove Programs entry are gone; the earlier setup
#                      then refuses to downgrade (15); this one's uninstaller
#                      removes everything
#   quoted_folder      /D= quoted as a whole, as CreateProcess callers (and wine)
#                      quote an argument with blanks: installed there; a quoted
#                      /D= that is not the last argument, or names no valid
#                      folder, is refused with 3
#   unicode_folder     /D=C:\Prøgram\日本語\glintfx: installed and registered there,
#                      the installed client finds the server, the uninstaller
#                      removes it all
#   owned_folders      the uninstaller removes the folders setup made (C:\Tools
#                      for C:\Tools\gfx) and only files unchanged since they
#                      were installed; a changed one stays, and is then in the
#                      way; a file that was there before, identical, stays too
#   x64_install_uninstall  (64-bit prefix) both servers installed, the x64 one in
#                      x64\, each class in its registry view (reg query /reg:32,
#                      /reg:64), the product key in both, one Add/Remove Programs
#                      entry; the example client of each bitness renders; a
#                      reinstallation changes nothing; the uninstaller removes
#                      both and leaves nothing in either view
#   x64_dll_broken     (64-bit prefix) x64\glintfx.dll is no DLL: result 5, and
#                      nothing is left in either view, nor any file
#   x64_dll_missing    (64-bit prefix) x64\glintfx.dll is not in the package: 2
# A failed installation leaves no file, class key or product key behind.
set -u
case_name=$1
release_zip=$2
hold_module_exe=${3:-}
hold_mutex_exe=${4:-}
older_zip=${5:-}

# Wine takes the arguments in the Unix locale's encoding.
[ "$case_name" = unicode_folder ] && export LC_ALL=C.UTF-8
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-prefix.sh"
# The x64 cases run as on 64-bit Windows, the others as on 32-bit Windows,
# where setup installs the 32-bit server alone.
case $case_name in
x64_*) export WINEARCH=win64 ;;
*) export WINEARCH=win32 ;;
esac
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
# A second copy, never touched, to compare with.
mkdir -p "$root/pristine"
(cd "$root/pristine" && cmake -E tar xf "$release_zip") || exit 1
pristine="$root/pristine/$folder"
[ -f "$package/calmsetup.exe" ] && [ -f "$package/setup.exe" ] ||
    { echo "FAIL: the archive holds no $folder/calmsetup.exe and setup.exe"; exit 1; }

class_key='HKCR\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}'
product_key='HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5'
vendor_key='HKLM\SOFTWARE\ORVANE'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane Lumaweave 1.5'
expected_class=$(printf '%s\n' '' \
    'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}' \
    '    (Default)    REG_SZ    Orvane Glint Class' '' \
    'HKEY_CLASSES_ROOT\CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}\InprocServer32' \
    '    (Default)    REG_SZ    C:\Kelvane\glintfx.dll' \
    '    ThreadingModel    REG_SZ    Both' '')
expected_product=$(printf '%s\n' '' 'HKEY_LOCAL_MACHINE\SOFTWARE\ORVANE\Orvane Lumaweave 1.5' \
    '    InstallPath    REG_SZ    C:\Kelvane' '    Version    REG_SZ    1.5' '')
installed_files="LICENSE.txt README.txt examples/glintfx_client.c examples/glintfx_client.exe
    glintfx.dll include/glintfx.h uninstall.exe"

restricted=()  # a command that runs wine with fewer rights (drop_capabilities)
# Output to files, never to a pipe: Wine services started by a run keep its
# standard handles open.
wine_out() {  # name, program, arguments...: stdout in $root/NAME.out, status in $status
    local name=$1
    shift
    (cd "$work" && timeout -k 5 120 "${restricted[@]}" wine "$@" >"$root/$name.out" \
        2>"$root/$name.err" </dev/null)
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
# Runs an uninstaller silently, from the folder given (Unix path): its exit
# status and its log hold the result once it has ended, and by then its work is
# done. The result is in $uninstall_result.
uninstall() {  # uninstaller (Windows path), current folder
    rm -f "$drive_c/uninstall.log"
    (cd "$2" && timeout -k 5 120 wine "$1" -s '-f2C:\uninstall.log' \
        >"$root/uninstall.out" 2>"$root/uninstall.err" </dev/null)
    status=$?
    uninstall_result=$(tr -d '\r' <"$drive_c/uninstall.log" 2>/dev/null | sed -n 's/^ResultCode=//p')
    expect_equal "uninstaller exit status against its log" "$uninstall_result" "$status"
}
# Starts a holder program (hold_module.exe or hold_mutex.exe, built beside the
# tests) on what it holds, and waits until it holds it: $holder is its process;
# touching C:\release lets it go.
hold() {  # program's file, what it holds, what it says when it could not
    cp "$1" "$drive_c/$(basename "$1")"
    (cd "$work" && timeout -k 5 150 wine "C:\\$(basename "$1")" "$2" \
        'C:\held' 'C:\release' >"$root/hold.out" 2>"$root/hold.err" </dev/null) &
    holder=$!
    for _ in $(seq 300); do [ -e "$drive_c/held" ] && break; sleep 0.1; done
    [ -e "$drive_c/held" ] || fail "$3: $(cat "$root/hold.err")"
}
# The install in C:\Kelvane that calmsetup made, as it was right after that.
expect_kelvane_install() {
    expect_equal "$1: class keys" "$expected_class" "$(reg_query "$class_key" /s)"
    expect_equal "$1: product key" "$expected_product" "$(reg_query "$product_key" /s)"
    reg_query "$uninstall_key" | grep -qxF '    UninstallString    REG_SZ    "C:\Kelvane\uninstall.exe"' ||
        fail "$1: the Add/Remove Programs entry is not the install's"
    for f in $installed_files; do
        [ -f "$install_dir/$f" ] || fail "$1: not installed: $f"
    done
    for f in glintfx.dll include/glintfx.h examples/glintfx_client.exe README.txt; do
        cmp -s "$pristine/$f" "$install_dir/$f" || fail "$1: installed $f is not the package's"
    done
    expect_equal "$1: files left beside the installed ones" "" \
        "$(cd "$install_dir" && find . -name '*~glintfx-*' | xargs)"
    client_from_elsewhere 'C:\Kelvane\examples\glintfx_client.exe'
    expect_equal "$1: installed client exit status" 0 "$status"
}
# As root, permission bits bind only once the DAC override capabilities are gone;
# the wineserver opens files too, so a fresh one starts under the same limits.
drop_capabilities() {
    wineserver -w
    if [ "$(id -u)" -eq 0 ]; then
        restricted=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner --)
    fi
}
client_from_elsewhere() {  # client path (Windows)
    wine_out client "$1"
}

# The 64-bit view after an install in C:\Kelvane on 64-bit Windows.
expected_class64=$(sed 's/^\(    (Default)    REG_SZ    C:\\Kelvane\\\)glintfx\.dll$/\1x64\\glintfx.dll/' <<<"$expected_class")
x64_files="x64/glintfx.dll x64/examples/glintfx_client.exe"
# Nothing of the product in the 64-bit view either.
expect_nothing_in_64_bit_view() {
    reg_query "$class_key" /reg:64 >/dev/null && fail "$1: the 64-bit view's class key is there"
    reg_query "$vendor_key" /reg:64 >/dev/null && fail "$1: the 64-bit view's HKLM\SOFTWARE\ORVANE is there"
    reg_query "$uninstall_key" /reg:64 >/dev/null &&
        fail "$1: an Add/Remove Programs entry is in the 64-bit view"
}
expect_x64_install() {
    expect_kelvane_install "$1"
    expect_equal "$1: class keys, 32-bit view" "$expected_class" "$(reg_query "$class_key" /s /reg:32)"
    expect_equal "$1: class keys, 64-bit view" "$expected_class64" "$(reg_query "$class_key" /s /reg:64)"
    expect_equal "$1: product key, 64-bit view" "$expected_product" \
        "$(reg_query "$product_key" /s /reg:64)"
    reg_query "$uninstall_key" /reg:64 >/dev/null &&
        fail "$1: a second Add/Remove Programs entry, in the 64-bit view"
    for f in $x64_files; do
        cmp -s "$pristine/$f" "$install_dir/$f" || fail "$1: installed $f is not the package's"
    done
    client_from_elsewhere 'C:\Kelvane\x64\examples\glintfx_client.exe'
    expect_equal "$1: installed x64 client exit status" 0 "$status"
}

case $case_name in
x64_install_uninstall)
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "calmsetup exit status" 0 "$status"
    expect_equal "result in the log" 0 "$(log_result)"
    expect_x64_install "after the installation"
    # EstimatedSize counts the x64 files too.
    size=0
    for f in $installed_files $x64_files; do
        size=$((size + ($(stat -c %s "$install_dir/$f") + 1023) / 1024))
    done
    expect_equal "EstimatedSize" "$(printf '    EstimatedSize    REG_DWORD    0x%x' "$size")" \
        "$(reg_query "$uninstall_key" | grep EstimatedSize)"
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "second calmsetup exit status" 0 "$status"
    expect_x64_install "after the second installation"
    uninstall 'C:\Kelvane\uninstall.exe' "$install_dir"
    expect_equal "uninstaller result" 0 "$uninstall_result"
    expect_nothing_installed "after uninstalling"
    expect_nothing_in_64_bit_view "after uninstalling"
    ;;
x64_dll_broken | x64_dll_missing)
    if [ "$case_name" = x64_dll_missing ]; then
        rm "$package/x64/glintfx.dll"
        code=2
    else
        echo "not a module" >"$package/x64/glintfx.dll"
        code=5
    fi
    launcher "Starting unattended installation." "Installation failed $code."
    expect_equal "calmsetup exit status" "$code" "$status"
    expect_equal "result in the log" "$code" "$(log_result)"
    expect_nothing_installed "after the failure"
    expect_nothing_in_64_bit_view "after the failure"
    ;;
install_uninstall)
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "calmsetup exit status" 0 "$status"
    expect_equal "result in the log" 0 "$(log_result)"

    expect_equal "class keys" "$expected_class" "$(reg_query "$class_key" /s)"
    expect_equal "product key" "$expected_product" "$(reg_query "$product_key" /s)"
    listing=$(reg_query "$uninstall_key")
    for value in 'DisplayName    REG_SZ    Orvane Lumaweave 1.5' 'DisplayVersion    REG_SZ    1.5' \
                 'UninstallString    REG_SZ    "C:\Kelvane\uninstall.exe"' \
                 'QuietUninstallString    REG_SZ    "C:\Kelvane\uninstall.exe" -s' \
                 'DisplayIcon    REG_SZ    "C:\Kelvane\uninstall.exe",0'; do
        grep -qxF "    $value" <<<"$listing" || fail "Add/Remove Programs entry lacks: $value"
    done
    # EstimatedSize: KiB of the installed files, each rounded up.
    size=0
    for f in $installed_files; do
        size=$((size + ($(stat -c %s "$install_dir/$f") + 1023) / 1024))
    done
    expect_equal "EstimatedSize" "$(printf '    EstimatedSize    REG_DWORD    0x%x' "$size")" \
        "$(grep EstimatedSize <<<"$listing")"
    for f in $installed_files; do
        [ -f "$install_dir/$f" ] || fail "not installed: $f"
    done
    for f in glintfx.dll include/glintfx.h examples/glintfx_client.exe; do
        cmp -s "$package/$f" "$install_dir/$f" || fail "installed $f differs from the package's"
    done

    client_from_elsewhere 'C:\Kelvane\examples\glintfx_client.exe'
    expect_equal "installed client exit status" 0 "$status"
    # It saves both effects as pictures in the current folder and says where.
    work_win=$(wine winepath -w "$work" 2>/dev/null </dev/null | tr -d '\r')
    expect_equal "installed client output" "$(printf '%s\n' \
        "glintfx_client: the palette-noise effect is in $work_win\\glintfx_palette_noise.bmp" \
        "glintfx_client: the displacement effect is in $work_win\\glintfx_displacement.bmp" \
        "glintfx_client: both effects rendered as expected")" "$(tr -d '\r' <"$root/client.out")"
    for picture in glintfx_palette_noise.bmp glintfx_displacement.bmp; do
        # A 320 x 240 BMP of 24 bits per pixel: a 54-byte header and the rows.
        expect_equal "$picture" "BM $((54 + 320 * 240 * 3))" \
            "$(head -c 2 "$work/$picture" 2>/dev/null) $(stat -c %s "$work/$picture" 2>/dev/null)"
    done
    # Where it cannot write, it takes the temporary folder.
    wine_out client 'C:\Kelvane\examples\glintfx_client.exe' 'C:\no such folder'
    expect_equal "client exit status with a folder it cannot write" 0 "$status"
    grep -q '^glintfx_client: the displacement effect is in C:\\users\\.*\\Temp\\glintfx_displacement.bmp' \
        <(tr -d '\r' <"$root/client.out") ||
        fail "the client did not fall back to the temporary folder: $(tr -d '\r' <"$root/client.out")"

    # Installing again over the installed product changes nothing.
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "second calmsetup exit status" 0 "$status"
    expect_kelvane_install "after the second installation"

    # Started from the installed folder; nothing is left once it has ended.
    uninstall 'C:\Kelvane\uninstall.exe' "$install_dir"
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
    uninstall 'C:\Kelvane\uninstall.exe' "$work"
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
    # A folder that the failed run made goes again.
    wine_out setup "$package_win\\setup.exe" -s '/D=C:\Lumaweave\new'
    expect_equal "setup.exe /D=C:\\Lumaweave\\new exit status" "$code" "$status"
    [ -e "$drive_c/Lumaweave" ] && fail "C:\\Lumaweave, made for C:\\Lumaweave\\new, is left"
    ;;
invalid_folder)
    # NSIS itself drops a folder it does not accept and takes the default.
    for dir in 'Lumaweave' 'C:\' 'C:\Luma*weave'; do
        rm -f "$drive_c/result.log"
        wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' "/D=$dir"
        expect_equal "setup.exe /D=$dir exit status" 3 "$status"
        expect_equal "setup.exe /D=$dir result in the log" 3 \
            "$(tr -d '\r' <"$drive_c/result.log" 2>/dev/null | sed -n 's/^ResultCode=//p')"
        expect_nothing_installed "after /D=$dir"
        for made in "$install_dir" "$drive_c/Lumaweave" "$drive_c/Luma"*weave "$work/Lumaweave"; do
            [ -e "$made" ] && fail "/D=$dir made $made"
        done
    done
    ;;
package_folder)
    # Installed where it was unpacked: no file is copied onto itself.
    wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' "/D=$package_win"
    expect_equal "setup.exe exit status" 0 "$status"
    expect_equal "registered module" "    (Default)    REG_SZ    $package_win\\glintfx.dll" \
        "$(reg_query "$class_key\\InprocServer32" /ve | grep REG_SZ)"
    for f in calmsetup.exe setup.exe glintfx.dll include/glintfx.h examples/glintfx_client.c \
             examples/glintfx_client.exe README.txt LICENSE.txt; do
        cmp -s "$pristine/$f" "$package/$f" || fail "the package's $f is gone or changed"
    done
    [ -f "$package/uninstall.exe" ] || fail "no uninstall.exe in the package folder"
    expect_equal "files left beside the installed ones" "" \
        "$(cd "$package" && find . -name '*~glintfx-*' | xargs)"
    ;;
reinstall_copy_fails | reinstall_dll_broken)
    launcher "Starting unattended installation." "Installation succeeded."
    expect_kelvane_install "after the first installation"
    if [ "$case_name" = reinstall_copy_fails ]; then
        # The installed example's source cannot be overwritten, and nothing can
        # be added to its folder.
        chmod 444 "$install_dir/examples/glintfx_client.c"
        chmod 555 "$install_dir/examples"
        drop_capabilities
        code=4
    else
        echo "not a module" >"$package/glintfx.dll"
        code=5
    fi
    wine_out calmsetup "$package_win\\calmsetup.exe"
    expect_equal "calmsetup output" "$(printf '%s\n' "Starting unattended installation." \
        "Installation failed $code.")" "$(tr -d '\r' <"$root/calmsetup.out")"
    expect_equal "calmsetup exit status" "$code" "$status"
    chmod 755 "$install_dir/examples"
    chmod 644 "$install_dir/examples/glintfx_client.c"
    restricted=()
    wineserver -w
    expect_kelvane_install "after the failed reinstallation"
    ;;
stale_uninstaller)
    launcher "Starting unattended installation." "Installation succeeded."
    # Reinstalled elsewhere: C:\Kelvane keeps the old files and uninstaller.
    wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' '/D=C:\Lumaweave'
    expect_equal "setup.exe exit status" 0 "$status"
    live_class=$(reg_query "$class_key" /s)
    live_product=$(reg_query "$product_key" /s)
    live_entry=$(reg_query "$uninstall_key" /s)
    # And a copy of the uninstaller in a user's folder with files of the same names.
    user_dir="$drive_c/users/Public/Documents/notes"
    mkdir -p "$user_dir"
    echo "my read-me" >"$user_dir/README.txt"
    echo "my licence" >"$user_dir/LICENSE.txt"
    cp "$install_dir/uninstall.exe" "$user_dir/"
    for uninstaller in 'C:\Kelvane\uninstall.exe' 'C:\users\Public\Documents\notes\uninstall.exe'; do
        uninstall "$uninstaller" "$work"
        expect_equal "$uninstaller: result" 9 "$uninstall_result"
        expect_equal "$uninstaller: class keys" "$live_class" "$(reg_query "$class_key" /s)"
        expect_equal "$uninstaller: product key" "$live_product" "$(reg_query "$product_key" /s)"
        expect_equal "$uninstaller: Add/Remove Programs entry" "$live_entry" \
            "$(reg_query "$uninstall_key" /s)"
    done
    for f in $installed_files; do
        [ -f "$drive_c/Lumaweave/$f" ] || fail "the live install lost $f"
        [ -f "$install_dir/$f" ] || fail "the earlier install folder lost $f"
    done
    expect_equal "the user's read-me" "my read-me" "$(cat "$user_dir/README.txt" 2>/dev/null)"
    expect_equal "the user's licence" "my licence" "$(cat "$user_dir/LICENSE.txt" 2>/dev/null)"
    # The live install's own uninstaller does its work.
    uninstall 'C:\Lumaweave\uninstall.exe' "$work"
    expect_equal "live uninstaller result" 0 "$uninstall_result"
    reg_query "$class_key" >/dev/null && fail "the class key is there after uninstalling"
    expect_equal "left in C:\\Lumaweave" "" "$(ls -A "$drive_c/Lumaweave" 2>/dev/null)"
    ;;
held_dll | reinstall_held_dll)
    launcher "Starting unattended installation." "Installation succeeded."
    hold "$hold_module_exe" 'C:\Kelvane\glintfx.dll' "glintfx.dll was not loaded"
    if [ "$case_name" = reinstall_held_dll ]; then
        launcher "Starting unattended installation." "Installation succeeded."
        expect_equal "class keys" "$expected_class" "$(reg_query "$class_key" /s)"
        expect_equal "product key" "$expected_product" "$(reg_query "$product_key" /s)"
        for f in $installed_files; do
            [ -f "$install_dir/$f" ] || fail "not installed: $f"
        done
        expect_equal "files left beside the installed ones" "./glintfx.dll~glintfx-old" \
            "$(cd "$install_dir" && find . -name '*~glintfx-*' | xargs)"
        wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
            /v PendingFileRenameOperations >"$root/pending.out" 2>&1 </dev/null
        grep -qiF 'C:\Kelvane\glintfx.dll~glintfx-old' "$root/pending.out" ||
            fail "the old glintfx.dll is not scheduled for removal: $(tr -d '\r' <"$root/pending.out")"
        client_from_elsewhere 'C:\Kelvane\examples\glintfx_client.exe'
        expect_equal "installed client exit status" 0 "$status"
        touch "$drive_c/release"
        wait "$holder"
    else
        uninstall 'C:\Kelvane\uninstall.exe' "$work"
        expect_equal "uninstaller result" 10 "$uninstall_result"
        [ -f "$install_dir/glintfx.dll" ] || fail "glintfx.dll is gone although it is held"
        wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
            /v PendingFileRenameOperations >"$root/pending.out" 2>&1 </dev/null
        grep -qiF 'C:\Kelvane\glintfx.dll' "$root/pending.out" ||
            fail "glintfx.dll is not scheduled for removal at restart: $(tr -d '\r' <"$root/pending.out")"
        touch "$drive_c/release"
        wait "$holder"
        # The rest is gone: keys and every other file.
        left=$(cd "$install_dir" && find . -type f ! -name setup.log | sort | xargs)
        expect_equal "files left" "./glintfx.dll" "$left"
        for key in "$class_key" "$product_key" "$uninstall_key"; do
            reg_query "$key" >/dev/null && fail "$key is there after uninstalling"
        done
    fi
    ;;
in_the_way)
    tools="$drive_c/Tools"
    mkdir -p "$tools"
    echo "my read-me" >"$tools/README.txt"
    echo "my licence" >"$tools/LICENSE.txt"
    expect_user_files() {
        expect_equal "$1: the user's read-me" "my read-me" "$(cat "$tools/README.txt" 2>/dev/null)"
        expect_equal "$1: the user's licence" "my licence" "$(cat "$tools/LICENSE.txt" 2>/dev/null)"
        expect_equal "$1: files in C:\\Tools" "LICENSE.txt README.txt" "$(ls -A "$tools" | xargs)"
    }
    for dir in 'C:\Tools' 'C:\Tools\'; do
        rm -f "$drive_c/result.log"
        wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' "/D=$dir"
        expect_equal "setup.exe /D=$dir exit status" 12 "$status"
        expect_equal "setup.exe /D=$dir result in the log" 12 \
            "$(tr -d '\r' <"$drive_c/result.log" 2>/dev/null | sed -n 's/^ResultCode=//p')"
        # The first file in the way is named.
        grep -qF 'Message=C:\Tools\README.txt is in the way' "$drive_c/result.log" ||
            fail "setup.exe /D=$dir: the log does not name the file in the way: $(tr -d '\r' <"$drive_c/result.log")"
        expect_nothing_installed "after /D=$dir"
        expect_user_files "after /D=$dir"
    done
    # A working install whose record is then edited to name the user's folder.
    launcher "Starting unattended installation." "Installation succeeded."
    for name in InstallPath; do
        wine reg add "$product_key" /v $name /d 'C:\Tools' /f >/dev/null 2>&1 </dev/null
        launcher "Starting unattended installation." "Installation failed 9."
        expect_equal "calmsetup exit status with InstallPath C:\\Tools" 9 "$status"
        expect_user_files "after reinstalling with InstallPath C:\\Tools"
        uninstall 'C:\Kelvane\uninstall.exe' "$work"
        expect_equal "uninstaller result with InstallPath C:\\Tools" 9 "$uninstall_result"
        expect_user_files "after uninstalling with InstallPath C:\\Tools"
        cp "$install_dir/uninstall.exe" "$tools/"
        uninstall 'C:\Tools\uninstall.exe' "$work"
        expect_equal "uninstaller copied into C:\\Tools: result" 9 "$uninstall_result"
        rm "$tools/uninstall.exe"
        expect_user_files "after the uninstaller copied into C:\\Tools ran"
    done
    wine reg add "$product_key" /v InstallPath /d 'C:\Kelvane' /f >/dev/null 2>&1 </dev/null
    expect_kelvane_install "after the refusals"
    ;;
relative_record)
    launcher "Starting unattended installation." "Installation succeeded."
    temp_win=$(wine cmd /c 'echo %TEMP%' 2>/dev/null </dev/null | tr -d '\r')
    temp_dir=$(wine winepath -u "$temp_win" 2>/dev/null </dev/null | tr -d '\r')
    [ -d "$temp_dir" ] || fail "no temporary folder: '$temp_win' '$temp_dir'"
    mkdir -p "$temp_dir/include"
    for f in README.txt glintfx.dll include/glintfx.h; do echo "the user's $f" >"$temp_dir/$f"; done
    for record in InstallPath InstallLocation; do
        if [ $record = InstallPath ]; then
            wine reg add "$product_key" /v InstallPath /d . /f >/dev/null 2>&1 </dev/null
        else
            wine reg delete "$product_key" /f >/dev/null 2>&1 </dev/null
            wine reg add "$uninstall_key" /v InstallLocation /d . /f >/dev/null 2>&1 </dev/null
        fi
        # Started from the install folder, where "." would be the install.
        uninstall 'C:\Kelvane\uninstall.exe' "$install_dir"
        expect_equal "$record '.': uninstaller result" 9 "$uninstall_result"
        for f in README.txt glintfx.dll include/glintfx.h; do
            expect_equal "$record '.': %TEMP%\\$f" "the user's $f" "$(cat "$temp_dir/$f" 2>/dev/null)"
        done
        for f in $installed_files; do
            [ -f "$install_dir/$f" ] || fail "$record '.': the install lost $f"
        done
        expect_equal "$record '.': class keys" "$expected_class" "$(reg_query "$class_key" /s)"
    done
    ;;
held_then_reinstall)
    launcher "Starting unattended installation." "Installation succeeded."
    hold "$hold_module_exe" 'C:\Kelvane\glintfx.dll' "glintfx.dll was not loaded"
    uninstall 'C:\Kelvane\uninstall.exe' "$work"
    expect_equal "uninstaller result" 10 "$uninstall_result"
    touch "$drive_c/release"
    wait "$holder"
    launcher "Starting unattended installation." "Installation succeeded."
    wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
        /v PendingFileRenameOperations >"$root/pending.out" 2>&1 </dev/null
    grep -qiF 'C:\Kelvane\glintfx.dll' "$root/pending.out" &&
        fail "the reinstalled glintfx.dll is still to go at restart: $(tr -d '\r' <"$root/pending.out")"
    wineboot -r >/dev/null 2>&1 </dev/null
    wineserver -w
    expect_kelvane_install "after the restart"
    # Still the product's: its uninstaller removes it all.
    uninstall 'C:\Kelvane\uninstall.exe' "$work"
    expect_equal "uninstaller result after the restart" 0 "$uninstall_result"
    expect_nothing_installed "after uninstalling"
    ;;
setup_running)
    launcher "Starting unattended installation." "Installation succeeded."
    hold "$hold_mutex_exe" 'Global\ORVANE Orvane Lumaweave setup' "the mutex is not held"
    wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log'
    expect_equal "setup.exe exit status" 14 "$status"
    expect_equal "setup.exe result in the log" 14 \
        "$(tr -d '\r' <"$drive_c/result.log" 2>/dev/null | sed -n 's/^ResultCode=//p')"
    uninstall 'C:\Kelvane\uninstall.exe' "$work"
    expect_equal "uninstaller result" 14 "$uninstall_result"
    launcher "Starting unattended installation." "Another setup is running." "Installation failed 14."
    expect_equal "calmsetup exit status" 14 "$status"
    expect_kelvane_install "while another setup runs"
    touch "$drive_c/release"
    wait "$holder"
    for run in 1 2 3 4 5 6; do
        for side in a b; do
            (cd "$work" && timeout -k 5 120 wine "$package_win\\setup.exe" -s "-f2C:\\$side.log" \
                >"$root/setup-$side.out" 2>"$root/setup-$side.err" </dev/null) &
            eval "pid_$side=\$!"
        done
        wait "$pid_a"
        status_a=$?
        wait "$pid_b"
        status_b=$?
        echo "[$case_name] two setups at once, run $run: $status_a $status_b"
        for result in "$status_a" "$status_b"; do
            case $result in 0 | 14) ;; *) fail "run $run: a setup returned $result" ;; esac
        done
        expect_kelvane_install "after two setups at once (run $run)"
    done
    # Two calmsetups at once share C:\Kelvane\setup.log: one installs, the other
    # touches nothing and reports 14 (an installation takes seconds, so the two
    # overlap); the log holds the installer's 0 and the install works.
    for side in a b; do
        (cd "$work" && timeout -k 5 120 wine "$package_win\\calmsetup.exe" \
            >"$root/calmsetup-$side.out" 2>"$root/calmsetup-$side.err" </dev/null) &
        eval "pid_$side=\$!"
    done
    wait "$pid_a"
    status_a=$?
    wait "$pid_b"
    status_b=$?
    echo "[$case_name] two calmsetups at once: $status_a $status_b"
    succeeded=0 refused=0
    for side in a b; do
        eval "result=\$status_$side"
        output=$(tr -d '\r' <"$root/calmsetup-$side.out")
        case $result in
        0)
            expect_equal "calmsetup $side output" \
                "$(printf '%s\n' "Starting unattended installation." "Installation succeeded.")" \
                "$output"
            succeeded=$((succeeded + 1))
            ;;
        14)
            expect_equal "calmsetup $side output" "$(printf '%s\n' "Starting unattended installation." \
                "Another setup is running." "Installation failed 14.")" "$output"
            refused=$((refused + 1))
            ;;
        *) fail "calmsetup $side returned $result: $output" ;;
        esac
    done
    [ "$succeeded$refused" = 11 ] ||
        fail "two calmsetups at once: $succeeded succeeded, $refused refused; expected one each"
    expect_equal "result in the log after two calmsetups at once" 0 "$(log_result)"
    expect_kelvane_install "after two calmsetups at once"
    ;;
interrupted | interrupted_uninstall)
    launcher "Starting unattended installation." "Installation succeeded."
    journal="$drive_c/ProgramData/ORVANE/Orvane Lumaweave/setup-journal.ini"
    killed=0
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        missing=0
        (cd "$work" && exec wine "$package_win\\setup.exe" -s '-f2C:\result.log' \
            >"$root/setup.out" 2>"$root/setup.err" </dev/null) &
        pid=$!
        while kill -0 "$pid" 2>/dev/null; do
            [ -e "$install_dir/glintfx.dll" ] || missing=1
            if [ -e "$install_dir/glintfx.dll~glintfx-old" ]; then
                kill -9 "$pid"
                killed=1
                break
            fi
        done
        wait "$pid"
        [ "$missing" -eq 1 ] && fail "attempt $attempt: glintfx.dll was missing while setup ran"
        [ "$killed" -eq 1 ] && break
    done
    [ "$killed" -eq 1 ] || fail "setup was never caught with glintfx.dll~glintfx-old"
    wineserver -w
    echo "[$case_name] killed at attempt $attempt: $(cd "$install_dir" && find . -name '*~glintfx-*' | xargs)"
    [ -f "$install_dir/glintfx.dll" ] || fail "glintfx.dll is missing after the kill"
    client_from_elsewhere 'C:\Kelvane\examples\glintfx_client.exe'
    expect_equal "installed client exit status after the kill" 0 "$status"
    if [ "$case_name" = interrupted ]; then
        launcher "Starting unattended installation." "Installation succeeded."
        expect_kelvane_install "after the next setup"
    else
        # The uninstaller takes the interrupted run's files for the product's too.
        uninstall 'C:\Kelvane\uninstall.exe' "$work"
        expect_equal "uninstaller result after the kill" 0 "$uninstall_result"
        expect_nothing_installed "after uninstalling"
    fi
    [ -e "$journal" ] && fail "the journal is left: $(tr -d '\r' <"$journal" | tr -d '\0')"
    ;;
upgrade)
    older=$(basename "$older_zip" .zip)
    older_version=${older#glintfx-}
    older_version=${older_version%-win32}
    (cd "$drive_c" && cmake -E tar xf "$older_zip") || fail "cannot unpack $older_zip"
    older_product_key="HKLM\\SOFTWARE\\ORVANE\\Orvane Lumaweave $older_version"
    older_uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane Lumaweave $older_version"
    wine_out calmsetup "C:\\$older\\calmsetup.exe"
    expect_equal "$older_version: calmsetup exit status" 0 "$status"
    expect_equal "$older_version: product key" "    Version    REG_SZ    $older_version" \
        "$(reg_query "$older_product_key" /v Version | grep REG_SZ)"
    reg_query "$older_uninstall_key" >/dev/null || fail "$older_version: no Add/Remove Programs entry"
    launcher "Starting unattended installation." "Installation succeeded."
    expect_equal "calmsetup exit status over $older_version" 0 "$status"
    expect_kelvane_install "after upgrading from $older_version"
    reg_query "$older_product_key" >/dev/null && fail "the $older_version product key is left"
    reg_query "$older_uninstall_key" >/dev/null &&
        fail "the $older_version Add/Remove Programs entry is left: $(reg_query "$older_uninstall_key")"
    # No silent downgrade: the earlier setup refuses and changes nothing.
    wine_out calmsetup "C:\\$older\\calmsetup.exe"
    expect_equal "$older_version calmsetup over this version: output" \
        "$(printf '%s\n' "Starting unattended installation." "Installation failed 15.")" \
        "$(tr -d '\r' <"$root/calmsetup.out")"
    expect_equal "$older_version calmsetup over this version: exit status" 15 "$status"
    wine_out setup "C:\\$older\\setup.exe" -s '/D=C:\Kelvane'
    expect_equal "$older_version setup.exe /D=C:\\Kelvane over this version: exit status" 15 "$status"
    expect_kelvane_install "after the refused downgrade"
    uninstall 'C:\Kelvane\uninstall.exe' "$work"
    expect_equal "uninstaller result" 0 "$uninstall_result"
    expect_nothing_installed "after uninstalling"
    ;;
quoted_folder)
    # wine passes an argument with blanks quoted: "/D=C:\My Folder\gfx".
    wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' '/D=C:\My Folder\gfx'
    expect_equal "setup.exe \"/D=C:\\My Folder\\gfx\" exit status" 0 "$status"
    expect_equal "registered module" '    (Default)    REG_SZ    C:\My Folder\gfx\glintfx.dll' \
        "$(reg_query "$class_key\\InprocServer32" /ve | grep REG_SZ)"
    for f in $installed_files; do
        [ -f "$drive_c/My Folder/gfx/$f" ] || fail "not installed in C:\\My Folder\\gfx: $f"
    done
    [ -e "$install_dir" ] && fail "C:\\Kelvane was made"
    uninstall 'C:\My Folder\gfx\uninstall.exe' "$work"
    expect_equal "uninstaller result" 0 "$uninstall_result"
    [ -e "$drive_c/My Folder" ] && fail "C:\\My Folder, made by setup, is left"
    # The quoted form is the last argument, as the unquoted one is.
    for args in '/D=C:\My Folder\gfx|-s' '/D=C:\My Folder\gfx*|'; do
        rm -f "$drive_c/result.log"
        IFS='|' read -r dir more <<<"$args"
        wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' "$dir" $more
        expect_equal "setup.exe \"$dir\" $more exit status" 3 "$status"
        expect_equal "setup.exe \"$dir\" $more result in the log" 3 \
            "$(tr -d '\r' <"$drive_c/result.log" 2>/dev/null | sed -n 's/^ResultCode=//p')"
        expect_nothing_installed "after \"$dir\" $more"
        [ -e "$drive_c/My Folder" ] && fail "\"$dir\" $more made C:\\My Folder"
    done
    ;;
unicode_folder)
    wine_out setup "$package_win\\setup.exe" -s '-f2C:\result.log' '/D=C:\Prøgram\日本語\glintfx'
    expect_equal "setup.exe /D=C:\\Prøgram\\日本語\\glintfx exit status" 0 "$status"
    for f in $installed_files; do
        [ -f "$drive_c/Prøgram/日本語/glintfx/$f" ] || fail "not installed: $f"
    done
    client_from_elsewhere 'C:\Prøgram\日本語\glintfx\examples\glintfx_client.exe'
    expect_equal "installed client exit status" 0 "$status"
    uninstall 'C:\Prøgram\日本語\glintfx\uninstall.exe' "$work"
    expect_equal "uninstaller result" 0 "$uninstall_result"
    expect_nothing_installed "after uninstalling"
    [ -e "$drive_c/Prøgram" ] && fail "C:\\Prøgram, made by setup, is left"
    ;;
owned_folders)
    # Made by setup: the folder and its parent go with the uninstall.
    wine_out setup "$package_win\\setup.exe" -s '/D=C:\Tools\gfx'
    expect_equal "setup.exe /D=C:\\Tools\\gfx exit status" 0 "$status"
    uninstall 'C:\Tools\gfx\uninstall.exe' "$work"
    expect_equal "uninstaller result" 0 "$uninstall_result"
    [ -e "$drive_c/Tools" ] && fail "C:\\Tools, made by setup, is left: $(cd "$drive_c/Tools" && find . | xargs)"
    # A read-me changed after the installation is the user's now.
    wine_out setup "$package_win\\setup.exe" -s '/D=C:\Tools\gfx'
    expect_equal "second setup.exe /D=C:\\Tools\\gfx exit status" 0 "$status"
    echo "my note" >>"$drive_c/Tools/gfx/README.txt"
    uninstall 'C:\Tools\gfx\uninstall.exe' "$work"
    expect_equal "uninstaller result with a changed read-me" 0 "$uninstall_result"
    expect_equal "left in C:\\Tools\\gfx" "README.txt" "$(ls -A "$drive_c/Tools/gfx" 2>/dev/null | xargs)"
    expect_equal "the changed read-me" "my note" "$(tail -n 1 "$drive_c/Tools/gfx/README.txt" 2>/dev/null)"
    wine_out setup "$package_win\\setup.exe" -s '/D=C:\Tools\gfx'
    expect_equal "setup.exe over the changed read-me: exit status" 12 "$status"
    expect_equal "the changed read-me after setup" "my note" \
        "$(tail -n 1 "$drive_c/Tools/gfx/README.txt" 2>/dev/null)"
    # Already there and identical to the package's: installed over, kept after.
    mkdir -p "$drive_c/Notes"
    cp "$pristine/README.txt" "$drive_c/Notes/README.txt"
    wine_out setup "$package_win\\setup.exe" -s '/D=C:\Notes'
    expect_equal "setup.exe /D=C:\\Notes exit status" 0 "$status"
    uninstall 'C:\Notes\uninstall.exe' "$work"
    expect_equal "uninstaller result in C:\\Notes" 0 "$uninstall_result"
    expect_equal "left in C:\\Notes" "README.txt" "$(ls -A "$drive_c/Notes" 2>/dev/null | xargs)"
    cmp -s "$pristine/README.txt" "$drive_c/Notes/README.txt" || fail "the read-me in C:\\Notes changed"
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
