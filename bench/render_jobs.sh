#!/usr/bin/env bash
# glintfx-render end to end, one run each on this machine: a 1920x1080
# displacement PNG sequence of 240 frames with the encoder of before
# (--png-compression small, libpng's defaults, byte for byte the files it
# wrote) on one job, with the default encoder on one job, and with the default
# settings (one job per processor). Then every output format at 1080p (PNG
# sequence, lossy and lossless WebP, H.264, VP9) with -j 1 and with the default
# jobs, in frames/s and as the ratio of the default to -j 1. Then the peak
# memory (maximum resident set) at 3840x2160 against the --memory-limit estimate, for a PNG sequence and
# a lossy WebP on every processor. Needs the native preset built. The machine
# may be shared: the ratios come from runs next to each other, and the load
# average is printed with them.
#
#     bash bench/render_jobs.sh [frames] [frames of each format] [tool]
#
# A third argument runs another build of the tool (an older one, to compare).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-240}
format_frames=${2:-72}
tool=${3:-$here/build/native/tools/glintfx-render/glintfx-render}
library=$here/build/native/server/libglintfx.so
work=$(mktemp -d /tmp/glintfx-render-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

# Prints "seconds max-resident-KiB" of one run.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$tool" --library "$library" -q "$@"
    cat "$work/time"
}

run() {  # label, then the tool's arguments
    local label=$1
    shift
    rm -f "$work"/f-*.png
    read -r seconds kib < <(measure displacement --size 1920x1080 --frames "$frames" \
        -o "$work/f-%04d.png" "$@")
    bytes=$(cat "$work"/f-*.png | wc -c)
    awk -v l="$label" -v s="$seconds" -v n="$frames" -v b="$bytes" \
        'BEGIN { printf "%-34s %7.2f s %7.1f frames/s %8.1f MB\n", l, s, n / s, b / 1e6 }'
    echo "$label $seconds" >>"$work/rates"
}

echo "1920x1080 displacement, $frames frames, PNG sequence; $jobs processors"
run "-j 1, --png-compression small" -j 1 --png-compression small
run "-j 1, default encoder" -j 1
run "default (-j $jobs, default encoder)"
awk -v n="$frames" '{ t[NR] = $NF } END {
    printf "ratios: -j 1 default / before %.2fx; default / -j 1 before %.2fx\n", t[1] / t[2], t[1] / t[3] }' "$work/rates"

# Every format at 1080p: -j 1, then the default, as frames/s and the ratio.
echo
echo "1920x1080 displacement, $format_frames frames a format; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $jobs processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-14s %12s %12s %7s\n" format "-j 1" "-j $jobs" ratio
for format in png webp-lossy webp-lossless h264 vp9; do
    case $format in
    png) out="$work/p-%04d.png"; extra=() ;;
    webp-lossy) out="$work/a.webp"; extra=() ;;
    webp-lossless) out="$work/a.webp"; extra=(--lossless) ;;
    h264) out="$work/v.mp4"; extra=() ;;
    vp9) out="$work/v.webm"; extra=() ;;
    esac
    rates=()
    for j in 1 $jobs; do
        rm -f "$work"/p-*.png "$work"/a.webp "$work"/v.*
        read -r seconds kib < <(measure displacement --size 1920x1080 --frames "$format_frames" \
            -o "$out" -j "$j" "${extra[@]}")
        rates+=("$(awk -v n="$format_frames" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }')")
    done
    awk -v f=$format -v a="${rates[0]}" -v b="${rates[1]}" \
        'BEGIN { printf "%-14s %8s f/s %8s f/s %6.2fx\n", f, a, b, b / a }'
done

# Peak memory at 4K: the estimate is the one --memory-limit checks (8 bytes a
# pixel for each of the 2N frames in flight, the picture, each job's lossy
# WebP encoder at 32 bytes a pixel), which the measured maximum must not pass.
pixels=$((3840 * 2160))
for kind in png webp; do
    if [ $kind = png ]; then out="$work/g-%04d.png"; extra=0; else out="$work/g.webp"; extra=$((32 * jobs)); fi
    read -r seconds kib < <(measure displacement --size 3840x2160 --frames 60 -o "$out")
    rm -f "$work"/g-*
    awk -v k=$kind -v j="$jobs" -v p=$pixels -v e=$extra -v m="$kib" -v s="$seconds" 'BEGIN {
        est = (8 * p * 2 * j + 4 * p + e * p) / 1048576; got = m / 1024
        printf "3840x2160 %s, 60 frames, -j %d: %.1f s, peak %.0f MiB, estimate %.0f MiB: %s\n",
            k, j, s, got, est, got <= est ? "within" : "ABOVE THE ESTIMATE" }'
done
