#!/usr/bin/env bash
# The native build as a user receives it, one case per run:
#   install_test.sh CASE BUILD_DIR SOURCE_DIR
# Environment from CMake: GLINTFX_LIBDIR (the library folder under the prefix,
# lib/<multiarch> on Debian), GLINTFX_LIBRARY (the build tree's library),
# GLINTFX_FREI0R_DIR (the build tree's filters), CC, CXX, GLINTFX_FLAGS (compile
# and link flags for the consumer, the sanitizers'), GLINTFX_PRELOAD (the
# sanitizer runtime an uninstrumented FFmpeg needs first), FFMPEG.
#
# Cases:
#   layout       cmake --install: files, SONAME and links, exports, pkg-config data
#                with plain paths, the installed glintfx-render with the installed
#                library (by its SONAME, also without the development link)
#   package      find_package(glintfx) consumer links the installed library
#   pkg-config   the same consumer through pkg-config
#   concurrent   installs into several prefixes at once, each with its own .pc
#   frei0r       FFmpeg finds the installed filters through FREI0R_PATH
#   subproject   add_subdirectory() of the source tree builds the library alone
#   deb          cpack makes the Debian package; its contents and fields
set -u
case_name=$1
build_dir=$2
source_dir=$3

root=$(mktemp -d /tmp/glintfx-install.XXXXXX)
trap 'rm -rf "$root"' EXIT
prefix="$root/prefix"
libdir=$GLINTFX_LIBDIR
failures=0
fail() {
    echo "FAIL [$case_name]: $*"
    failures=$((failures + 1))
}
expect_equal() {  # what, expected, actual
    if [ "$2" != "$3" ]; then fail "$1: expected '$2', got '$3'"; fi
}
run() {  # a command whose failure ends the case
    if ! "$@" >"$root/out" 2>&1; then
        cat "$root/out"
        echo "FAIL [$case_name]: $*"
        exit 1
    fi
}
install_tree() { run cmake --install "$build_dir" --prefix "$prefix"; }

# Builds and runs the consumer project found by $1 (package or pkg-config).
consumer() {
    install_tree
    local -a find_args=()
    if [ "$1" = package ]; then
        find_args=("-DCMAKE_PREFIX_PATH=$prefix")
        export PKG_CONFIG_PATH=/nonexistent
    else
        export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
        export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
    fi
    run cmake -S "$source_dir/tests/install/consumer" -B "$root/consumer" -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug -DCONSUMER_FIND="$1" "${find_args[@]}" \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
        -DCMAKE_C_FLAGS="$GLINTFX_FLAGS" -DCMAKE_CXX_FLAGS="$GLINTFX_FLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$GLINTFX_FLAGS"
    run cmake --build "$root/consumer"
    local program
    for program in consumer_c consumer_cxx; do
        if ! "$root/consumer/$program" "$GLINTFX_LIBRARY" >"$root/out" 2>&1; then
            fail "$program failed"
        fi
        cat "$root/out"
        # The linked library is the installed one; the loaded one is the other copy.
        expect_equal "$program: linked library" "$prefix/$libdir/libglintfx.so.1" \
            "$(sed -n 's/^linked: //p' "$root/out")"
        expect_equal "$program: loaded library" "$GLINTFX_LIBRARY" \
            "$(sed -n 's/^loaded: //p' "$root/out")"
        expect_equal "$program: verdict" "frames equal" "$(tail -n 1 "$root/out")"
    done
    # The library is found by the path recorded at link time, not by a variable.
    if [ "$1" = package ]; then
        readelf -d "$root/consumer/consumer_c" | grep -q "$prefix/$libdir" ||
            fail "consumer_c carries no run path to $prefix/$libdir"
    fi
}

# FFmpeg applying a filter to a small generated clip, as raw RGBA frames.
ffmpeg_filter() {  # output, FREI0R_PATH, filter
    HOME="$root/home" FREI0R_PATH="$2" LD_PRELOAD="$GLINTFX_PRELOAD" ASAN_OPTIONS=detect_leaks=0 \
        "$FFMPEG" -nostdin -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -vf "$3" \
        -pix_fmt rgba -f rawvideo "$1" </dev/null
}

case $case_name in
layout)
    install_tree
    for f in include/glintfx.h bin/glintfx-render lib/frei0r-1/glintfx_displace.so \
             lib/frei0r-1/glintfx_palette.so "$libdir/pkgconfig/glintfx.pc" \
             "$libdir/cmake/glintfx/glintfxConfig.cmake" "$libdir/cmake/glintfx/glintfxConfigVersion.cmake" \
             "$libdir/cmake/glintfx/glintfxTargets.cmake" share/doc/glintfx/README.md \
             share/doc/glintfx/LICENSE share/kdenlive/effects/frei0r_glintfx_displace.xml \
             share/kdenlive/effects/frei0r_glintfx_palette.xml; do
        [ -f "$prefix/$f" ] || fail "not installed: $f"
    done
    cmp -s "$source_dir/include/glintfx.h" "$prefix/include/glintfx.h" || fail "header differs"
    lib="$prefix/$libdir"
    [ -f "$lib/libglintfx.so.1.5" ] && [ ! -L "$lib/libglintfx.so.1.5" ] ||
        fail "$libdir/libglintfx.so.1.5 is not the library file"
    expect_equal "libglintfx.so.1 links to" libglintfx.so.1.5 "$(readlink "$lib/libglintfx.so.1")"
    expect_equal "libglintfx.so links to" libglintfx.so.1 "$(readlink "$lib/libglintfx.so")"
    expect_equal SONAME "libglintfx.so.1" \
        "$(readelf -d "$lib/libglintfx.so.1.5" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
    expect_equal "exported functions" "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer GlintfxDescribeKernel GlintfxKernel" \
        "$(nm -D --defined-only "$lib/libglintfx.so.1.5" | awk '$2 == "T" {print $3}' | sort | xargs)"
    # pkg-config prints the install prefix's own paths, nothing relative.
    export PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_LIBDIR="$lib/pkgconfig"
    expect_equal "pkg-config version" 1.5 "$(pkg-config --modversion glintfx)"
    expect_equal "pkg-config prefix" "$prefix" "$(pkg-config --variable=prefix glintfx)"
    expect_equal "pkg-config includedir" "$prefix/include" "$(pkg-config --variable=includedir glintfx)"
    expect_equal "pkg-config libdir" "$lib" "$(pkg-config --variable=libdir glintfx)"
    expect_equal "pkg-config cflags and libs" "-I$prefix/include -L$lib -lglintfx" \
        "$(pkg-config --cflags --libs glintfx | xargs)"
    # The installed tool finds the installed library beside it, by its SONAME.
    still() {  # png, extra options
        local png=$1
        shift
        (cd "$root" && env -u GLINTFX_LIBRARY LD_DEBUG=files "$prefix/bin/glintfx-render" palette \
            --size 40x30 --no-animation --still 3 --png "$png" -q "$@" 2>"$root/ld.out")
    }
    loaded_installed() {
        grep -q "file=$prefix/bin/[^ ]*/libglintfx.so.1 .*dynamically loaded" "$root/ld.out" &&
            [ "$(realpath "$(sed -n 's/.*file=\([^ ]*libglintfx[^ ]*\) .*dynamically loaded.*/\1/p' \
                "$root/ld.out" | head -n 1)")" = "$lib/libglintfx.so.1.5" ]
    }
    still "$root/installed.png" || fail "the installed glintfx-render failed"
    loaded_installed || fail "the installed glintfx-render did not load $lib/libglintfx.so.1"
    still "$root/built.png" --library "$GLINTFX_LIBRARY" || fail "glintfx-render --library failed"
    cmp -s "$root/installed.png" "$root/built.png" || fail "installed and built libraries render differently"
    # Without the development link, as with the runtime package alone.
    rm "$lib/libglintfx.so"
    still "$root/runtime.png" || fail "the installed glintfx-render failed without libglintfx.so"
    loaded_installed || fail "without libglintfx.so, the installed glintfx-render did not load $lib/libglintfx.so.1"
    ;;
package | pkg-config)
    consumer "$case_name"
    ;;
concurrent)
    # Installs of one build into several prefixes at once (as these cases run)
    # each get their own pkg-config file.
    for round in 1 2 3 4 5 6; do
        for n in 1 2 3 4 5 6 7 8; do
            cmake --install "$build_dir" --prefix "$root/p$n" >"$root/install-$n.out" 2>&1 &
        done
        wait
        for n in 1 2 3 4 5 6 7 8; do
            expect_equal "round $round, prefix $n: pkg-config prefix" "$root/p$n" \
                "$(PKG_CONFIG_LIBDIR="$root/p$n/$libdir/pkgconfig" pkg-config --variable=prefix glintfx)"
        done
        rm -rf "$root"/p[0-9]
    done
    ;;
frei0r)
    install_tree
    mkdir -p "$root/home" "$root/empty"
    for plugin in "glintfx_displace:0.25|y|0.5|0.5" "glintfx_palette:0.25|y|0.6"; do
        name=${plugin%%:*}
        ffmpeg_filter "$root/plain.rgba" "$root/empty" "null" || fail "ffmpeg without a filter"
        ffmpeg_filter "$root/installed.rgba" "$prefix/lib/frei0r-1" "frei0r=$plugin" ||
            fail "$name: ffmpeg did not find or run the installed filter"
        ffmpeg_filter "$root/built.rgba" "$GLINTFX_FREI0R_DIR" "frei0r=$plugin" ||
            fail "$name: ffmpeg with the build tree's filter"
        if ffmpeg_filter "$root/none.rgba" "$root/empty" "frei0r=$plugin" 2>/dev/null; then
            fail "$name: found without FREI0R_PATH naming it"
        fi
        expect_equal "$name: frame bytes" $((64 * 48 * 4 * 5)) "$(stat -c %s "$root/installed.rgba" 2>/dev/null)"
        cmp -s "$root/installed.rgba" "$root/built.rgba" || fail "$name: installed and built filters differ"
        cmp -s "$root/installed.rgba" "$root/plain.rgba" && fail "$name: the filter changed nothing"
    done
    ;;
subproject)
    run cmake -S "$source_dir/tests/install/parent" -B "$root/parent" -G Ninja \
        -DGLINTFX_SOURCE_DIR="$source_dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX"
    targets=$(cmake --build "$root/parent" --target help | sed -n 's/^\([A-Za-z0-9_.+-]*\): .*/\1/p')
    for unwanted in glintfx-render glintfx_displace glintfx_palette glintfx_client gtest \
                    noise_bench server_test calmsetup; do
        if grep -qx "$unwanted" <<<"$targets"; then fail "the subproject defines $unwanted"; fi
    done
    grep -qx glintfx <<<"$targets" || fail "the subproject has no glintfx library"
    (cd "$root/parent" && ctest -N) | grep -q "Total Tests: 0" || fail "the subproject added tests"
    run cmake --build "$root/parent" --target consumer_c -j 4
    "$root/parent/consumer_c" "$GLINTFX_LIBRARY" >"$root/out" 2>&1 || fail "consumer_c failed"
    cat "$root/out"
    expect_equal "verdict" "frames equal" "$(tail -n 1 "$root/out")"
    ;;
deb)
    run cpack -G DEB -B "$root/deb" --config "$build_dir/CPackConfig.cmake"
    deb=$(ls "$root/deb"/*.deb 2>/dev/null | head -n 1)
    if [ -z "$deb" ]; then
        fail "no .deb made"
    else
        expect_equal "package file" "glintfx_1.5-1_$(dpkg --print-architecture).deb" "$(basename "$deb")"
        expect_equal Package glintfx "$(dpkg-deb -f "$deb" Package)"
        expect_equal Version 1.5-1 "$(dpkg-deb -f "$deb" Version)"
        expect_equal Architecture "$(dpkg --print-architecture)" "$(dpkg-deb -f "$deb" Architecture)"
        dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends lacks libc6: $(dpkg-deb -f "$deb" Depends)"
        dpkg-deb -c "$deb" | awk '{print $6 ($7 == "->" ? " -> " $8 : "")}' | sed 's|^\./|/|' |
            grep -v '/$' | sed 's/glintfxTargets-[a-z]*\.cmake/glintfxTargets-CONFIG.cmake/' | sort >"$root/contents"
        printf '%s\n' \
            /usr/bin/glintfx-render \
            /usr/include/glintfx.h \
            "/usr/$libdir/cmake/glintfx/glintfxConfig.cmake" \
            "/usr/$libdir/cmake/glintfx/glintfxConfigVersion.cmake" \
            "/usr/$libdir/cmake/glintfx/glintfxTargets-CONFIG.cmake" \
            "/usr/$libdir/cmake/glintfx/glintfxTargets.cmake" \
            /usr/lib/frei0r-1/glintfx_displace.so \
            /usr/lib/frei0r-1/glintfx_palette.so \
            "/usr/$libdir/libglintfx.so -> libglintfx.so.1" \
            "/usr/$libdir/libglintfx.so.1 -> libglintfx.so.1.5" \
            "/usr/$libdir/libglintfx.so.1.5" \
            "/usr/$libdir/pkgconfig/glintfx.pc" \
            /usr/share/doc/glintfx/LICENSE \
            /usr/share/doc/glintfx/README.md \
            /usr/share/kdenlive/effects/frei0r_glintfx_displace.xml \
            /usr/share/kdenlive/effects/frei0r_glintfx_palette.xml >"$root/expected"
        # The host plugins that this build made (each only where its host's SDK is
        # installed): the file in the build tree, then where the package has it.
        while read -r built packaged; do
            if [ -e "$build_dir/$built" ]; then echo "$packaged" >>"$root/expected"; fi
        done <<EOF_PLUGINS
gegl/glintfx-displace.so /usr/$libdir/gegl-0.4/glintfx-displace.so
gimp/plug-ins/glintfx-palette/glintfx-palette /usr/lib/gimp/2.0/plug-ins/glintfx-palette/glintfx-palette
obs/glintfx-obs.so /usr/$libdir/obs-plugins/glintfx-obs.so
EOF_PLUGINS
        sort -o "$root/expected" "$root/expected"
        if ! diff "$root/expected" "$root/contents"; then fail "package contents"; fi
        # The packaged library is the built one, with its SONAME.
        dpkg-deb -x "$deb" "$root/unpacked"
        expect_equal "packaged SONAME" libglintfx.so.1 \
            "$(readelf -d "$root/unpacked/usr/$libdir/libglintfx.so.1.5" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
        expect_equal "packaged pkg-config libdir" "/usr/$libdir" \
            "$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$root/unpacked/usr/$libdir/pkgconfig pkg-config --variable=libdir glintfx)"
    fi
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "[$case_name] passed"
