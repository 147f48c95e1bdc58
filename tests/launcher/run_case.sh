#!/usr/bin/env bash
# End-to-end test of calmsetup under Wine, one case per run:
#   run_case.sh CASE calmsetup.exe fake_setup.exe create_directory_probe.exe [acl_probe.exe]
# Each case gets a private prefix (and wineserver) of its own, so cases run side by
# side; only that wineserver is stopped at the end.
#
# C: of a prefix is $WINEPREFIX/drive_c, so "C:\Kelvane" is drive_c/kelvane.
# The fake installer (setup.exe beside calmsetup.exe) records what it saw in
# setup-report.txt beside itself; times there are Unix epoch milliseconds.
set -u

case_name=$1
launcher_exe=$2
fake_exe=$3
probe_exe=$4
acl_probe_exe=${5:-}

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-prefix.sh"
wine_private_prefix calmsetup-test
root=$wine_root
unset FAKE_SETUP_EARLY FAKE_SETUP_WAIT_MS FAKE_SETUP_RESULT FAKE_SETUP_RESULT_EMPTY \
    FAKE_SETUP_LOG_HEX FAKE_SETUP_CHILD_MS FAKE_SETUP_EXIT FAKE_SETUP_LOG_DIRECTORY \
    FAKE_SETUP_MUTEX

failures=0
fail() {
    echo "FAIL [$case_name]: $*"
    failures=$((failures + 1))
}
now_ms() { date +%s%3N; }

if ! wine_boot; then
    echo "FAIL [$case_name]: wineboot -i failed"
    exit 1
fi

drive_c="$WINEPREFIX/drive_c"
install_dir="$drive_c/kelvane"
bin="$root/bin"
work="$root/work"
report="$bin/setup-report.txt"
mkdir -p "$bin" "$work"
cp "$launcher_exe" "$bin/calmsetup.exe"
cp "$fake_exe" "$bin/setup.exe"

# Value of KEY in the fake installer's report (the last one written).
report_value() { sed -n "s/^$1=//p" "$report" 2>/dev/null | tr -d '\r' | tail -n 1; }

expect_equal() {  # what, expected, actual
    if [ "$2" != "$3" ]; then fail "$1: expected '$2', got '$3'"; fi
}

expect_between() {  # what, low, high, actual
    echo "[$case_name] $1: $4"
    if [ -z "$4" ] || [ "$4" -lt "$2" ] || [ "$4" -gt "$3" ]; then
        fail "$1: expected $2..$3, got '$4'"
    fi
}

# The launcher's standard output that expect_lines reads.
stdout_file="$root/stdout"

expect_lines() {  # expected lines of standard output, in order
    local expected actual
    expected=$(printf '%s\n' "$@")
    actual=$(tr -d '\r' <"$stdout_file")
    if [ "$expected" != "$actual" ]; then
        fail "standard output differs"
        echo "--- expected"
        echo "$expected"
        echo "--- actual"
        echo "$actual"
    fi
}

# The installer was started as the launcher describes: exact command line, found
# beside the launcher, with the "no result yet" marker already in the log, and
# without the launcher's console.
expect_installer_started() {
    if [ ! -f "$report" ]; then
        fail "the installer was not started"
        return
    fi
    expect_equal "installer command line" 'setup -s -f2C:\Kelvane\setup.log' \
        "$(report_value cmdline)"
    expect_equal "installer argument count" 3 "$(report_value argc)"
    expect_equal "installer first argument" "-s" "$(report_value argv1)"
    expect_equal "installer second argument" '-f2C:\Kelvane\setup.log' "$(report_value argv2)"
    expect_equal "log at installer start" 999 "$(report_value log_at_start)"
    expect_equal "installer console processes" 0 "$(report_value console_processes)"
}

expect_log_result() {  # result code the log holds at the end
    local log="$install_dir/setup.log"
    if [ ! -f "$log" ]; then
        fail "no result log at $log"
        return
    fi
    expect_equal "result in the log" "ResultCode=$1" \
        "$(tr -d '\r' <"$log" | sed -n '/^\[ResponseResult\]$/,/^\[/p' | grep '^ResultCode=')"
}

# As root, permission bits bind only once the DAC override capabilities are gone.
# The files are opened by the wineserver; none runs since "wineserver -w", so the
# run starts one with the reduced capabilities.
drop_capabilities() {
    if [ "$(id -u)" -eq 0 ]; then
        wrap=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner --)
    fi
    if ! "${wrap[@]}" true; then
        echo "FAIL [$case_name]: cannot drop the capabilities: ${wrap[*]}"
        exit 1
    fi
}

hex() { od -An -v -tx1 | tr -d ' \n'; }

# Text the launcher takes for an unreadable result, and its code (ERROR_INVALID_DATA).
unreadable_line='Unreadable result in C:\Kelvane\setup.log.'
unreadable_code=13

wrap=()
case $case_name in
result_0)
    # The installer's own exit code is not what decides.
    export FAKE_SETUP_RESULT=0 FAKE_SETUP_EXIT=42
    ;;
result_3)
    export FAKE_SETUP_RESULT=3
    ;;
no_installer)
    rm "$bin/setup.exe"
    found=$(find "$drive_c" "$bin" "$work" -iname setup.exe -print -quit)
    if [ -n "$found" ]; then
        echo "FAIL [$case_name]: a setup.exe is on the search path: $found"
        exit 1
    fi
    ;;
stale_log)
    # An earlier run left a success behind; this run's installer reports 4.
    mkdir "$install_dir"
    printf '[ResponseResult]\r\nResultCode=0\r\n' >"$install_dir/setup.log"
    export FAKE_SETUP_RESULT=4
    ;;
existing_directory)
    mkdir "$install_dir"
    echo kept >"$install_dir/keep.txt"
    export FAKE_SETUP_RESULT=0
    ;;
directory_denied)
    # drive_c may not be written to: mkdir of drive_c/kelvane fails with EACCES,
    # which Win32 reports as ERROR_ACCESS_DENIED.
    chmod 555 "$drive_c"
    drop_capabilities
    if "${wrap[@]}" mkdir "$drive_c/probe" 2>/dev/null; then
        echo "FAIL [$case_name]: cannot deny directory creation in $drive_c here"
        exit 1
    fi
    export FAKE_SETUP_RESULT=0
    ;;
log_read_only)
    # An earlier run's success in a log that cannot be rewritten: the marker cannot
    # be written, so neither could this run's installer write its own result.
    mkdir "$install_dir"
    printf '[ResponseResult]\r\nResultCode=0\r\n' >"$install_dir/setup.log"
    chmod 444 "$install_dir/setup.log"
    chmod 555 "$install_dir"
    drop_capabilities
    if "${wrap[@]}" sh -c ": >>'$install_dir/setup.log'" 2>/dev/null; then
        echo "FAIL [$case_name]: cannot make $install_dir/setup.log read-only here"
        exit 1
    fi
    export FAKE_SETUP_RESULT=3
    ;;
result_text)
    # An integer read would take this for 0, a success.
    export FAKE_SETUP_RESULT=abc
    ;;
result_digits_then_text)
    # An integer read would take this for 999 and wait for ever.
    export FAKE_SETUP_RESULT=999abc
    ;;
result_empty)
    export FAKE_SETUP_RESULT_EMPTY=1
    ;;
result_fullwidth)
    # A full-width zero (U+FF10) in a UTF-8 log: the ANSI profile API maps it to
    # its look-alike "0", a success.
    FAKE_SETUP_LOG_HEX=$(printf '\357\273\277[ResponseResult]\r\nResultCode=\357\274\220\r\n' | hex)
    export FAKE_SETUP_LOG_HEX
    ;;
result_fullwidth_utf16)
    FAKE_SETUP_LOG_HEX=fffe$(printf '[ResponseResult]\r\nResultCode=' | hex | sed 's/../&00/g')10ff0d000a00
    export FAKE_SETUP_LOG_HEX
    ;;
result_nul)
    # "0", a NUL byte, then text: the profile API's value ends at the NUL, "0".
    FAKE_SETUP_LOG_HEX=$(printf '[ResponseResult]\r\nResultCode=0\000garbage\r\n' | hex)
    export FAKE_SETUP_LOG_HEX
    ;;
result_signed)
    # Decimal integers keep the integer read's meaning: a sign counts, blanks around
    # the number do not (quoted, the profile functions keep them), and a value
    # beyond 32 bits wraps (2^32 + 3 is 3).
    export FAKE_SETUP_RESULT='" -7 "'
    ;;
result_wraps)
    export FAKE_SETUP_RESULT=4294967299
    ;;
directory_is_file)
    # Something at C:\Kelvane that is not a directory: CreateDirectoryA says
    # "already exists", but no log can be written there.
    echo not-a-directory >"$install_dir"
    ;;
late_child)
    # The installer's process ends at once; a child of it writes the result 2.5 s
    # later, so the launcher must still be polling.
    export FAKE_SETUP_RESULT=0 FAKE_SETUP_CHILD_MS=2500
    ;;
waits_for_installer)
    # While it runs, the installer's log holds an interim 3; its final word is 0.
    # A launcher that read the log before the process ended would take the 3.
    export FAKE_SETUP_EARLY=3 FAKE_SETUP_WAIT_MS=2500 FAKE_SETUP_RESULT=0
    ;;
directory_access)
    # C:\Kelvane as made by the launcher, on a drive whose root lets everyone write
    # (on Windows a new root folder inherits "Authenticated Users: Modify"; here a
    # wineserver with umask 000). Wine keeps no access list of its own: it turns the
    # one given at creation into the Unix mode and reports the mode back as a list,
    # so what is read back is what the system keeps.
    wineserver -k
    wineserver -w
    umask 000
    export FAKE_SETUP_RESULT=0
    ;;
no_result)
    # The installer ends without a word (killed, say): the launcher waits its grace
    # period, then fails.
    ;;
log_becomes_directory)
    # The log is made a directory while the installer runs: no result can come.
    export FAKE_SETUP_LOG_DIRECTORY=1
    ;;
stale_log_utf16be)
    # An earlier success in a log of another encoding, which the launcher's marker
    # cannot be read back from: the launcher replaces its own log.
    mkdir "$install_dir"
    printf '\376\377' >"$install_dir/setup.log"
    printf '[ResponseResult]\r\nResultCode=0\r\n' | iconv -f ASCII -t UTF-16BE >>"$install_dir/setup.log"
    export FAKE_SETUP_RESULT=4
    ;;
stale_log_large)
    # An earlier success after 2 MiB of other lines: beyond what the launcher reads.
    mkdir "$install_dir"
    { yes '; an earlier run wrote a long log' | head -c $((2 << 20)); printf '\r\n[ResponseResult]\r\nResultCode=0\r\n'; } \
        >"$install_dir/setup.log"
    export FAKE_SETUP_RESULT=4
    ;;
second_launcher | launchers_at_once)
    # Two launchers in one prefix share C:\Kelvane\setup.log. Each installer takes a
    # global mutex as the product's does (a second one writes 14 at once); the first
    # writes its result 0 at once and then runs 8 s more, so a launcher that touched
    # the log in that time would make the first one report another run's word.
    export FAKE_SETUP_MUTEX='Global\calmsetup test setup' FAKE_SETUP_EARLY=0 FAKE_SETUP_WAIT_MS=8000
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

# Runs calmsetup as launcher NAME: its output in $root/stdout-NAME, its exit status
# in $root/status-NAME, the time it ended in $root/end-NAME.
run_launcher() {
    (cd "$work" && timeout -k 5 60 wine "$bin/calmsetup.exe" >"$root/stdout-$1" 2>"$root/stderr-$1")
    echo $? >"$root/status-$1"
    now_ms >"$root/end-$1"
}

log_state() { stat -c '%y %s' "$install_dir/setup.log" 2>&1; md5sum <"$install_dir/setup.log" 2>&1; }

start=$(now_ms)
case $case_name in
second_launcher)
    # The second launcher starts while the first one's installer runs.
    run_launcher first &
    first_pid=$!
    for _ in $(seq 600); do [ -n "$(report_value running_ms)" ] && break; sleep 0.1; done
    [ -n "$(report_value running_ms)" ] || fail "the first installer is not running"
    log_before=$(log_state)
    run_launcher second
    log_after=$(log_state)
    wait "$first_pid"
    winner=first loser=second
    expect_equal "the log while the second launcher ran (time, size, digest)" "$log_before" \
        "$log_after"
    ;;
launchers_at_once)
    run_launcher a &
    a_pid=$!
    run_launcher b &
    b_pid=$!
    wait "$a_pid" "$b_pid"
    winner=a loser=b
    if grep -q '^Installation succeeded' "$root/stdout-b"; then winner=b loser=a; fi
    ;;
*)
    (cd "$work" && timeout -k 5 60 "${wrap[@]}" wine "$bin/calmsetup.exe" >"$root/stdout" 2>"$root/stderr")
    status=$?
    ;;
esac
end=$(now_ms)
case $case_name in
second_launcher | launchers_at_once)
    status=$(cat "$root/status-$winner")
    loser_status=$(cat "$root/status-$loser")
    cat "$root/stdout-$winner" "$root/stdout-$loser" >"$root/stdout"
    cat "$root/stderr-$winner" "$root/stderr-$loser" >"$root/stderr"
    if [ "$loser_status" -eq 124 ]; then fail "calmsetup $loser did not end within 60 s"; fi
    ;;
esac
if [ "$status" -eq 124 ]; then fail "calmsetup did not end within 60 s"; fi

# The launcher's first read of the log comes one poll interval after the installer's
# process has ended; the result is noticed at the next poll (slack for Wine; less
# than one interval, so a slower poll shows).
slack=900
exit_ms=$(report_value exit_ms)

case $case_name in
result_0 | existing_directory | waits_for_installer)
    expect_lines "Starting unattended installation." "Installation succeeded."
    expect_equal "exit status" 0 "$status"
    expect_installer_started
    expect_log_result 0
    if [ -n "$exit_ms" ]; then
        expect_between "ms from installer end to launcher end" 1000 $((1000 + slack)) \
            "$((end - exit_ms))"
    fi
    ;;
result_3)
    expect_lines "Starting unattended installation." "Installation failed 3."
    expect_equal "exit status" 3 "$status"
    expect_installer_started
    expect_log_result 3
    ;;
stale_log | stale_log_utf16be | stale_log_large)
    expect_lines "Starting unattended installation." "Installation failed 4."
    expect_equal "exit status" 4 "$status"
    expect_installer_started
    expect_log_result 4
    ;;
no_installer)
    expect_lines "Starting unattended installation." "Error while launching setup.exe." \
        "Installation failed 100."
    expect_equal "exit status" 100 "$status"
    # The log was seeded before the launch was tried.
    expect_log_result 999
    ;;
directory_denied)
    code=$(tr -d '\r' <"$root/stdout" | sed -n 's/^Installation failed \(-\{0,1\}[0-9]*\)\.$/\1/p')
    expect_lines "Starting unattended installation." "Error while creating C:\\Kelvane." \
        "Installation failed $code."
    expect_equal "exit status against the printed code" "$code" "$status"
    # Output to files, never to a pipe: Wine services started by a run keep its
    # standard handles open.
    (cd "$work" && "${wrap[@]}" wine "$probe_exe" 'c:\kelvane' >"$root/probe" 2>>"$root/stderr")
    system_code=$(tr -d '\r' <"$root/probe")
    expect_equal "printed code against CreateDirectoryA's own error" "$system_code" "$code"
    expect_equal "error code (ERROR_ACCESS_DENIED)" 5 "$code"
    if [ -f "$report" ]; then fail "the installer was started"; fi
    if [ -n "$(ls -A "$drive_c" | grep -i '^kelvane$')" ]; then
        fail "something was created at C:\\Kelvane"
    fi
    ;;
log_read_only)
    code=$(tr -d '\r' <"$root/stdout" | sed -n 's/^Installation failed \(-\{0,1\}[0-9]*\)\.$/\1/p')
    expect_lines "Starting unattended installation." 'Error while writing C:\Kelvane\setup.log.' \
        "Installation failed $code."
    expect_equal "exit status against the printed code" "$code" "$status"
    expect_equal "error code (ERROR_ACCESS_DENIED)" 5 "$code"
    if [ -f "$report" ]; then fail "the installer was started"; fi
    expect_log_result 0
    ;;
result_text | result_digits_then_text | result_empty)
    expect_lines "Starting unattended installation." "$unreadable_line" \
        "Installation failed $unreadable_code."
    expect_equal "exit status" "$unreadable_code" "$status"
    expect_installer_started
    expect_log_result "${FAKE_SETUP_RESULT:-}"
    ;;
result_fullwidth | result_fullwidth_utf16 | result_nul)
    expect_lines "Starting unattended installation." "$unreadable_line" \
        "Installation failed $unreadable_code."
    expect_equal "exit status" "$unreadable_code" "$status"
    expect_installer_started
    ;;
result_signed)
    expect_lines "Starting unattended installation." "Installation failed -7."
    # The exit status is the code's low byte, as the shell sees it.
    expect_equal "exit status" $((-7 & 255)) "$status"
    expect_installer_started
    ;;
result_wraps)
    expect_lines "Starting unattended installation." "Installation failed 3."
    expect_equal "exit status" 3 "$status"
    expect_installer_started
    ;;
directory_is_file)
    code=$(tr -d '\r' <"$root/stdout" | sed -n 's/^Installation failed \(-\{0,1\}[0-9]*\)\.$/\1/p')
    expect_lines "Starting unattended installation." "Error while creating C:\\Kelvane." \
        "Installation failed $code."
    expect_equal "exit status against the printed code" "$code" "$status"
    (cd "$work" && wine "$probe_exe" 'c:\kelvane' >"$root/probe" 2>>"$root/stderr")
    expect_equal "printed code against CreateDirectoryA's own error" \
        "$(tr -d '\r' <"$root/probe")" "$code"
    expect_equal "error code (ERROR_ALREADY_EXISTS)" 183 "$code"
    if [ -f "$report" ]; then fail "the installer was started"; fi
    expect_equal "the file at C:\\Kelvane" not-a-directory "$(cat "$install_dir")"
    ;;
directory_access)
    expect_lines "Starting unattended installation." "Installation succeeded."
    expect_equal "exit status" 0 "$status"
    (cd "$work" && wine "$acl_probe_exe" 'C:\Kelvane' >"$root/acl" 2>>"$root/stderr")
    echo "[$case_name] access list read back: $(tr -d '\r' <"$root/acl" | xargs)"
    [ "$(tr -d '\r' <"$root/acl" | grep -c '^allow')" -gt 0 ] || fail "no access list read back"
    # No entry lets Everyone (S-1-1-0), Authenticated Users (S-1-5-11) or Users
    # (S-1-5-32-545) write, add, delete or change the list: FILE_WRITE_DATA 0x2,
    # FILE_APPEND_DATA 0x4, FILE_WRITE_EA 0x10, FILE_DELETE_CHILD 0x40,
    # FILE_WRITE_ATTRIBUTES 0x100, DELETE, WRITE_DAC, WRITE_OWNER 0xd0000.
    while read -r kind flags mask sid; do
        case $sid in S-1-1-0 | S-1-5-11 | S-1-5-32-545) ;; *) continue ;; esac
        if [ "$kind" = allow ] && [ $((mask & 0xd0156)) -ne 0 ]; then
            fail "$sid may write into C:\\Kelvane (mask $mask)"
        fi
    done < <(tr -d '\r' <"$root/acl" | grep -v '^protected$\|^inherits$')
    ;;
no_result | log_becomes_directory)
    expect_lines "Starting unattended installation." "Setup ended without a result." \
        "Installation failed 101."
    expect_equal "exit status" 101 "$status"
    expect_installer_started
    if [ -n "$exit_ms" ]; then
        expect_between "ms from installer end to launcher end" 15000 $((15000 + slack)) \
            "$((end - exit_ms))"
    fi
    ;;
late_child)
    expect_lines "Starting unattended installation." "Installation succeeded."
    expect_equal "exit status" 0 "$status"
    expect_installer_started
    expect_log_result 0
    wrote_ms=$(report_value child_write_ms)
    if [ -z "$wrote_ms" ]; then
        fail "the child never wrote the result"
    else
        expect_between "ms from installer end to the child's write" 2500 60000 \
            "$((wrote_ms - ${exit_ms:-wrote_ms}))"
        expect_between "ms from the child's write to launcher end" 0 $((1000 + slack)) \
            "$((end - wrote_ms))"
    fi
    ;;
second_launcher | launchers_at_once)
    # One launcher reports its own installer's true result; the other touches
    # nothing, starts no installer and says that another setup is running.
    stdout_file="$root/stdout-$winner"
    expect_lines "Starting unattended installation." "Installation succeeded."
    expect_equal "exit status of calmsetup $winner" 0 "$status"
    stdout_file="$root/stdout-$loser"
    expect_lines "Starting unattended installation." "Another setup is running." \
        "Installation failed 14."
    expect_equal "exit status of calmsetup $loser" 14 "$loser_status"
    expect_equal "installers started" 1 "$(grep -c '^cmdline=' "$report" 2>/dev/null)"
    expect_installer_started
    expect_log_result 0
    # It did not wait for the other launcher's installer.
    if [ -n "$exit_ms" ]; then
        expect_between "ms from calmsetup $loser's end to the installer's end" 1 60000 \
            "$((exit_ms - $(cat "$root/end-$loser")))"
    fi
    ;;
esac

if [ -f "$install_dir/keep.txt" ] || [ "$case_name" = existing_directory ]; then
    expect_equal "file in the existing directory" kept "$(cat "$install_dir/keep.txt" 2>/dev/null)"
fi

echo "[$case_name] exit status $status, $((end - start)) ms for the launcher"
if [ "$failures" -ne 0 ]; then
    echo "--- standard output"
    cat "$root/stdout"
    echo "--- standard error"
    cat "$root/stderr"
    echo "--- installer report"
    cat "$report" 2>/dev/null
    exit 1
fi
