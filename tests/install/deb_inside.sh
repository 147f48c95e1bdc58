#!/usr/bin/env bash
# The part of deb_test.sh that runs inside the throw-away copy of the system:
#   deb_inside.sh WORK_DIR SOURCE_COPY
# WORK_DIR holds the packages; SOURCE_COPY is the clean copy they were built
# from (for the consumer project and the packages' autopkgtests).
# No pipefail: grep -q may end a pipe before the command that feeds it.
set -u
work=$1
source_copy=$2
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(libglintfx1 libglintfx-dev glintfx-render glintfx-frei0r gegl-glintfx gimp-glintfx obs-glintfx python3-glintfx)
failures=0
fail() {
    echo "FAIL [deb]: $*"
    failures=$((failures + 1))
}
expect_equal() {  # what, expected, actual
    if [ "$2" != "$3" ]; then fail "$1: expected '$2', got '$3'"; fi
}
run() {  # a command whose failure ends the test
    if ! "$@" >"$work/out" 2>&1; then
        cat "$work/out"
        echo "FAIL [deb]: $*"
        exit 1
    fi
}
scratch=$work/scratch
mkdir -p "$scratch/home"
export HOME=$scratch/home
unset FREI0R_PATH MLT_FREI0R_PLUGIN_PATH GLINTFX_LIBRARY PKG_CONFIG_PATH

for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        run dpkg --purge "$p"
    fi
done
# FFmpeg applying a filter to a small generated clip, as raw RGBA frames.
ffmpeg_filter() {  # output, filter
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -vf "$2" \
        -pix_fmt rgba -f rawvideo "$1" </dev/null
}
ffmpeg_filter "$scratch/plain.rgba" null || fail "ffmpeg without a filter"
if ffmpeg_filter "$scratch/none.rgba" "frei0r=glintfx_displace" 2>/dev/null; then
    fail "ffmpeg finds glintfx_displace before the packages are installed"
fi
gegl --exists glintfx:displace 2>/dev/null && fail "gegl finds glintfx:displace before the packages are installed"

echo "installing: ${packages[*]} (and their -dbgsym)"
run dpkg -i "$work"/*.deb
dpkg-query -W "${packages[@]}" | sed 's/^/  /'

# pkg-config: the system's own paths, which it leaves out, and the library.
expect_equal "pkg-config --cflags --libs" "-lglintfx" "$(pkg-config --cflags --libs glintfx | xargs)"
expect_equal "pkg-config libdir" "/usr/lib/$arch" "$(pkg-config --variable=libdir glintfx)"
expect_equal "pkg-config includedir" "/usr/include" "$(pkg-config --variable=includedir glintfx)"

# The consumer project, once through find_package and once through pkg-config,
# with nothing but the system's default search paths.
for find in package pkg-config; do
    run cmake -S "$source_copy/tests/install/consumer" -B "$scratch/consumer-$find" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DCONSUMER_FIND=$find
    run cmake --build "$scratch/consumer-$find"
    # Each renders through the installed library and through the one built
    # for the package, loaded with dlopen, and compares the frames.
    for program in consumer_c consumer_cxx; do
        if ! "$scratch/consumer-$find/$program" "$source_copy/debian/build/server/libglintfx.so.1.5" \
            >"$work/out" 2>&1; then
            fail "$find: $program failed"
        fi
        sed "s/^/  $find $program: /" "$work/out"
        expect_equal "$find $program: linked library" "/usr/lib/$arch/libglintfx.so.1.5" \
            "$(realpath "$(sed -n 's/^linked: //p' "$work/out")")"
        expect_equal "$find $program: verdict" "frames equal" "$(tail -n 1 "$work/out")"
    done
done

# The read-me's C example, built as the read-me says.
sed -n '/^```c$/,/^```$/p' "$source_copy/README.md" | sed '1d;$d' >"$scratch/ripple.c"
if (cd "$scratch" && cc ripple.c $(pkg-config --cflags --libs glintfx) -o ripple) >"$work/out" 2>&1; then
    expect_equal "the read-me's example" "Render: 0x00000000" "$("$scratch/ripple" | cut -d, -f1)"
else
    cat "$work/out"
    fail "the read-me's C example does not build"
fi

# FFmpeg, melt and GStreamer find both filters where the package put them.
for plugin in "glintfx_displace:0.25|y|0.5|0.5" "glintfx_palette:0.25|y|0.6"; do
    name=${plugin%%:*}
    if ffmpeg_filter "$scratch/$name.rgba" "frei0r=$plugin"; then
        expect_equal "$name: frame bytes" $((64 * 48 * 4 * 5)) "$(stat -c %s "$scratch/$name.rgba")"
        cmp -s "$scratch/$name.rgba" "$scratch/plain.rgba" && fail "$name: the filter changed nothing"
    else
        fail "$name: ffmpeg did not find or run the installed filter"
    fi
    melt -query filters 2>/dev/null | grep -q "frei0r\.$name\$" || fail "melt does not list frei0r.$name"
    gst-inspect-1.0 "frei0r-filter-${name//_/-}" >/dev/null 2>&1 ||
        fail "GStreamer has no frei0r-filter-${name//_/-}"
    [ -f "/usr/share/kdenlive/effects/frei0r_$name.xml" ] || fail "no Kdenlive description of $name"
done

# The read-me's melt and GStreamer lines, on a short clip.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=0.4 -pix_fmt yuv420p \
    "$scratch/clip.mp4" </dev/null || fail "ffmpeg could not make the clip"
(cd "$scratch" && melt -quiet clip.mp4 -filter frei0r.glintfx_displace 2=0.6 3=0.6 \
    -consumer avformat:waves.mp4 vcodec=libx264 an=1 >/dev/null 2>&1)
expect_equal "melt: frames written" 10 "$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames \
    -of csv=p=0 "$scratch/waves.mp4" 2>/dev/null)"
for filter in "" "-filter frei0r.glintfx_displace 2=0.6 3=0.6"; do
    # shellcheck disable=SC2086 # the filter's words
    melt -quiet "$scratch/clip.mp4" $filter -consumer "avformat:$scratch/melt${filter:+-filtered}.rgba" \
        f=rawvideo pix_fmt=rgba an=1 >/dev/null 2>&1
done
[ -s "$scratch/melt.rgba" ] && ! cmp -s "$scratch/melt.rgba" "$scratch/melt-filtered.rgba" ||
    fail "melt: the filter changed nothing"
(cd "$scratch" && gst-launch-1.0 -q -e videotestsrc num-buffers=10 \
    ! video/x-raw,width=320,height=240,framerate=25/1 ! videoconvert \
    ! frei0r-filter-glintfx-palette amplitude=0.6 three-colors=false ! videoconvert ! vp8enc \
    ! webmmux ! filesink location=noise.webm >/dev/null 2>&1)
expect_equal "GStreamer: frames written" 10 "$(ffprobe -v error -count_frames \
    -show_entries stream=nb_read_frames -of csv=p=0 "$scratch/noise.webm" 2>/dev/null)"

# GEGL finds the operation and GIMP the plug-in where the packages put them, with
# no GEGL_PATH and no folder of the user's.
/usr/bin/python3 -c '
import sys
from PIL import Image
im = Image.new("P", (48, 32))
im.putdata([(x * 7 + y * 3) % 256 for y in range(32) for x in range(48)])
im.putpalette([c for i in range(256) for c in (i, 255 - i, (i * 5) % 256)])
im.save(sys.argv[1])
' "$scratch/indexed.png" || fail "no indexed picture"
gegl --exists glintfx:displace || fail "gegl does not find glintfx:displace"
(cd "$scratch" && gegl indexed.png -o moved.png -- glintfx:displace amplitude-u=7 frame=3 \
    >"$work/gegl.out" 2>&1) || fail "gegl with glintfx:displace: $(cat "$work/gegl.out")"
[ -s "$scratch/moved.png" ] || fail "gegl wrote no picture"
(cd "$scratch" && gimp -i -b '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "indexed.png" "indexed.png")))
        (layer (car (gimp-image-get-active-drawable image))))
    (plug-in-glintfx-palette-noise RUN-NONINTERACTIVE image layer 7 17 4 8 0 2 3 3 3 0 12)
    (gimp-file-save RUN-NONINTERACTIVE image layer "noisy.png" "noisy.png"))' -b '(gimp-quit 0)' \
    >"$work/gimp.out" 2>&1) || fail "gimp batch mode: $(cat "$work/gimp.out")"
/usr/bin/python3 -c '
import sys
from PIL import Image
a, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])
sys.exit(0 if b.mode == "P" and list(a.getdata()) != list(b.getdata()) else 1)
' "$scratch/indexed.png" "$scratch/noisy.png" 2>/dev/null ||
    fail "GIMP's plug-in-glintfx-palette-noise left no indexed, changed picture"

# OBS: the module beside OBS's own filters, and libobs loads it and has both
# filters (libobs needs an X display to start, and logs to standard output too).
obs_dir=$(dirname "$(dpkg -L obs-studio | grep '/obs-filters\.so$')")
[ -f "$obs_dir/glintfx-obs.so" ] || fail "glintfx-obs.so is not in OBS's folder of modules ($obs_dir)"
cat >"$scratch/obs_check.c" <<'EOF_C'
#include <obs.h>
#include <stdio.h>
int main(int argc, char **argv) {
    obs_module_t *module = NULL;
    if (argc != 2 || !obs_startup("en-US", NULL, NULL)) return 1;
    int ok = obs_open_module(&module, argv[1], NULL) == MODULE_SUCCESS && obs_init_module(module);
    const char *ids[] = {"glintfx_displace_filter", "glintfx_palette_filter"};
    for (int i = 0; ok && i < 2; i++) {
        obs_properties_t *props = obs_get_source_properties(ids[i]);
        ok = props != NULL;
        obs_properties_destroy(props);
    }
    obs_shutdown();
    puts(ok ? "both filters" : "no filters");
    return ok ? 0 : 1;
}
EOF_C
if (cd "$scratch" && cc obs_check.c $(pkg-config --cflags --libs libobs) -o obs_check) >"$work/out" 2>&1; then
    expect_equal "libobs loads glintfx-obs.so" "both filters" \
        "$(xvfb-run -a "$scratch/obs_check" "$obs_dir/glintfx-obs.so" 2>/dev/null |
            grep -x 'both filters\|no filters')"
else
    cat "$work/out"
    fail "the libobs check does not build"
fi

# The manual page and the tool with the installed library.
man -P cat glintfx-render >"$work/man.txt" 2>"$work/man.err" || fail "man glintfx-render: $(cat "$work/man.err")"
grep -q -- "--amplitude" "$work/man.txt" || fail "the manual page lacks the options"
for section in EXAMPLES "SEE ALSO"; do
    grep -q "^$section" "$work/man.txt" || fail "glintfx-render(1) has no $section"
done
# libglintfx-dev: the library's page and the example, as Debian's libraries ship them.
man -P cat 3 glintfx >"$work/man3.txt" 2>"$work/man.err" || fail "man 3 glintfx: $(cat "$work/man.err")"
grep -q "DllGetClassObject" "$work/man3.txt" || fail "glintfx(3) lacks the interface"
expect_equal "glintfx(3)'s package" "libglintfx-dev" \
    "$(dpkg -S /usr/share/man/man3/glintfx.3.gz 2>/dev/null | cut -d: -f1)"
expect_equal "the example in libglintfx-dev" "libglintfx-dev" \
    "$(dpkg -S /usr/share/doc/libglintfx-dev/examples/glintfx_client.c 2>/dev/null | cut -d: -f1)"
(cd "$scratch" && LD_DEBUG=files glintfx-render displacement --size 40x30 --no-animation --still 3 \
    --png "$scratch/still.png" -q 2>"$work/ld.out") || fail "glintfx-render failed"
loaded=$(sed -n 's/.*file=\([^ ]*libglintfx[^ ]*\) .*dynamically loaded.*/\1/p' "$work/ld.out" | head -n 1)
expect_equal "glintfx-render's library" "/usr/lib/$arch/libglintfx.so.1.5" "$(realpath "$loaded" 2>/dev/null)"
[ -s "$scratch/still.png" ] || fail "glintfx-render wrote no picture"

# The Python package with the system's interpreter and NumPy, on the installed library.
python_check='
import glintfx, numpy as np
frame = glintfx.PaletteNoise().render(3, np.zeros((24, 32), np.uint8), np.arange(256, dtype=np.uint32))
assert frame.shape == (24, 32) and frame.dtype == np.uint32
with open("/proc/self/maps") as maps:
    print(sorted({line.split()[-1] for line in maps if "libglintfx" in line})[0])
print(glintfx.__version__)
'
python_out=$(cd "$scratch" && /usr/bin/python3 -c "$python_check" 2>&1) || fail "python3 -c 'import glintfx': $python_out"
expect_equal "the Python package's library" "/usr/lib/$arch/libglintfx.so.1.5" \
    "$(realpath "$(echo "$python_out" | head -n 1)" 2>/dev/null)"
expect_equal "glintfx.__version__" "$(dpkg-query -W -f='${Version}' python3-glintfx)" \
    "$(echo "$python_out" | tail -n 1)"

# Removal: every file the packages brought is gone, and the library with them.
dpkg -L "${packages[@]}" | sort -u >"$work/files"
run dpkg --purge "${packages[@]/%/-dbgsym}" "${packages[@]}"
left=0
while IFS= read -r f; do
    if [ -e "$f" ] && [ ! -d "$f" ] || [ -L "$f" ]; then
        fail "left after removal: $f"
        left=$((left + 1))
    fi
done <"$work/files"
echo "removed: $(wc -l <"$work/files") paths, $left left"
ldconfig -p | grep -q libglintfx && fail "the loader still lists libglintfx"
pkg-config --exists glintfx && fail "pkg-config still finds glintfx"
if ffmpeg_filter "$scratch/none.rgba" "frei0r=glintfx_displace" 2>/dev/null; then
    fail "ffmpeg still finds glintfx_displace after removal"
fi
gegl --exists glintfx:displace 2>/dev/null && fail "gegl still finds glintfx:displace after removal"
[ -e "$obs_dir/glintfx-obs.so" ] && fail "glintfx-obs.so is still in OBS's folder after removal"

# The packages' own tests (debian/tests/control), run by autopkgtest on this
# throw-away system (the null testbed): it installs the packages of the
# .changes file and what each test depends on, and runs the tests in a copy of
# the source tree.
changes=$(ls "$work"/glintfx_*.changes)
if (cd "$source_copy" && autopkgtest --output-dir "$work/autopkgtest" "$changes" -- null) \
    >"$work/autopkgtest.log" 2>&1; then
    sed 's/^/  autopkgtest: /' "$work/autopkgtest/summary"
else
    tail -n 60 "$work/autopkgtest.log"
    fail "autopkgtest: the packages' tests failed"
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "[deb] passed"
