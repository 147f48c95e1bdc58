#!/usr/bin/env bash
# Bounded fuzzing: runs every libFuzzer harness of BUILD_DIR (built by the fuzz
# preset) for SECONDS each (default 20, or GLINTFX_FUZZ_SECONDS), one after the
# other, on a copy of its seed corpus in a temporary directory, so the repository
# is left as it was. Exits non-zero on any finding: a crash, a sanitizer report, a
# leak, a timeout or an out-of-memory of any harness. The inputs that failed are
# kept in BUILD_DIR/fuzz/findings/<harness>/.
#
#     tools/fuzz.sh build/fuzz [SECONDS]
set -euo pipefail

build=${1:?usage: tools/fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-${GLINTFX_FUZZ_SECONDS:-20}}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

work=$(mktemp -d /tmp/glintfx-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

harnesses=()
for bin in "$build"/fuzz/*_fuzzer; do
    [ -x "$bin" ] && harnesses+=("$bin")
done
if [ ${#harnesses[@]} -eq 0 ]; then
    echo "fuzz: no harness in $build/fuzz (build the fuzz preset first)" >&2
    exit 2
fi
for seeds in "$root"/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    if [ ! -x "$build/fuzz/$name" ]; then
        echo "fuzz: seeds for $name but no such harness in $build/fuzz" >&2
        exit 2
    fi
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for bin in "${harnesses[@]}"; do
    name=$(basename "$bin")
    dir="$work/$name"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp "$root/fuzz/corpus/$name"/* "$dir/corpus/"
    fi
    rc=0
    (cd "$dir" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" corpus >"$dir/log" 2>&1) || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    findings=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
        failed=1
        echo "fuzz: $name FAILED (exit $rc, $findings finding(s), ${runs:-?} runs)"
        tail -n 60 "$dir/log"
        keep="$build/fuzz/findings/$name"
        mkdir -p "$keep"
        cp "$dir"/artifacts/* "$keep"/ 2>/dev/null || true
        cp "$dir/log" "$keep/log"
        echo "fuzz: inputs and log kept in $keep"
    else
        echo "fuzz: $name passed (${runs:-?} runs in ${seconds} s)"
    fi
done
exit "$failed"
