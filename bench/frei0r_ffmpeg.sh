#!/usr/bin/env bash
# Both frei0r filters in FFmpeg at 1920x1080, alternately in one run: frames per
# second of the palette filter and of the displacement filter at their
# defaults, the best of each over the rounds, and their ratio. The input is a
# raw RGBA clip (the filters' own format) read from memory-backed /dev/shm when
# there is room, so that what differs between the two runs is the filter.
# Needs the native preset built (or FREI0R_PATH naming other builds of the filters).
#
#     bash bench/frei0r_ffmpeg.sh [rounds] [frames]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
frames=${2:-120}
export FREI0R_PATH=${FREI0R_PATH:-$here/build/native/frei0r}
base=/dev/shm
[ -w "$base" ] || base=/tmp
work=$(mktemp -d "$base/glintfx-frei0r-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
clip=$work/clip.rgba
# 12 frames, looped: 95 MB.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 12 \
    -f rawvideo -pix_fmt rgba "$clip"

fps() {  # filter graph; prints frames per second of the whole run
    local start end
    start=$(date +%s.%N)
    ffmpeg -nostdin -nostats -loglevel error -stream_loop -1 -f rawvideo -pix_fmt rgba \
        -s 1920x1080 -r 25 -i "$clip" -frames:v "$frames" -vf "$1" -f null -
    end=$(date +%s.%N)
    echo "$frames / ($end - $start)" | bc -l
}

best_palette=0
best_displace=0
for _ in $(seq "$rounds"); do
    p=$(fps "frei0r=glintfx_palette:0.25|y")
    d=$(fps "frei0r=glintfx_displace:0.25|y")
    best_palette=$(echo "if ($p > $best_palette) $p else $best_palette" | bc -l)
    best_displace=$(echo "if ($d > $best_displace) $d else $best_displace" | bc -l)
    printf 'round: palette %.1f fps, displacement %.1f fps\n' "$p" "$d"
done
printf 'best of %d: palette %.1f fps, displacement %.1f fps, ratio %.3f (%s)\n' "$rounds" \
    "$best_palette" "$best_displace" "$(echo "$best_palette / $best_displace" | bc -l)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
