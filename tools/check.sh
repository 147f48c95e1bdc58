#!/usr/bin/env bash
# The test command: installs what is missing, builds every configuration and runs
# every suite. Native suites run under AddressSanitizer + UndefinedBehaviorSanitizer
# (and ThreadSanitizer for the concurrency suite); the Windows suites run under Wine
# in a private, throw-away prefix whose wineserver is the only one stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Every step writes below build/ only (and npm below tests/web/node_modules/), so
# that the command can run again in the same checkout: what the checkout holds
# now is compared with what it holds at the end.
in_git=false
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    in_git=true
    checkout_before=$(git status --porcelain --ignored | sort)
fi
bash tools/setup.sh tests

step() { printf '\n=== %s\n' "$*"; }

configure_build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

step "formatting: clang-format over the C and C++ sources"
# Sources only: build trees and installed node modules are not the project's.
find . \( -path ./build -o -path ./out -o -name node_modules -o -path ./.git \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
    sort -z | xargs -0 clang-format --dry-run --Werror
echo "clang-format: clean"

step "native, AddressSanitizer + UndefinedBehaviorSanitizer"
configure_build native-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset native-sanitize -j "$jobs"

step "native, optimised (benchmarks, tools)"
configure_build native
ctest --preset native -j "$jobs"

step "Debian packages: dpkg-buildpackage, lintian, install, use and remove in a throw-away copy of the system"
DEB_BUILD_OPTIONS="parallel=$jobs" bash tests/install/deb_test.sh

step "Python package: a wheel built offline, installed in a fresh virtual environment, pytest"
(
    # Debian's interpreter, whose packages (NumPy, pybind11, pytest) the build uses.
    # The build writes below build/python (setup.py); the tests write no bytecode
    # beside themselves.
    export PYTHONDONTWRITEBYTECODE=1
    python_root=$(mktemp -d /tmp/glintfx-python.XXXXXX)
    trap 'rm -rf "$python_root"' EXIT
    (cd python && CMAKE_BUILD_PARALLEL_LEVEL=$jobs /usr/bin/python3 -m build --no-isolation \
        --wheel --outdir "$python_root/dist" >"$python_root/build.log" 2>&1) ||
        { cat "$python_root/build.log"; exit 1; }
    /usr/bin/python3 -m venv --system-site-packages "$python_root/venv"
    "$python_root/venv/bin/pip" install --quiet --no-deps --no-index "$python_root"/dist/glintfx-*.whl
    (cd python/tests &&
        GLINTFX_RENDER=$PWD/../../build/native/tools/glintfx-render/glintfx-render \
            "$python_root/venv/bin/python" -m pytest -q -p no:cacheprovider)

    # The same tests on the extension and library built with AddressSanitizer and
    # UndefinedBehaviorSanitizer (the interpreter itself is not, hence no leak check).
    sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
    mkdir -p "$python_root/asan"
    cp -r python/src/glintfx "$python_root/asan/"
    cmake -S python -B "$python_root/asan-build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DGLINTFX_SANITIZE=ON -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" \
        -DPython3_EXECUTABLE=/usr/bin/python3 \
        -DGLINTFX_PYTHON_OUTPUT_DIR="$python_root/asan/glintfx" >/dev/null
    cmake --build "$python_root/asan-build" -j "$jobs" >"$python_root/asan-build.log" 2>&1 ||
        { cat "$python_root/asan-build.log"; exit 1; }
    (cd python/tests &&
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
            LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
            PYTHONPATH="$python_root/asan" /usr/bin/python3 -m pytest -q -p no:cacheprovider)
)

step "AVX-512 kernels on SIMDe's emulation: their suites and the frame table, run on any processor, none skipped"
# Test-only build (preset native-avx512-emulated): the AVX-512 kernels' sources on
# SIMDe's portable code, the feature word told that AVX-512 is there. Only the
# programs of the per-kernel suites are built. A skipped .avx512 run fails there,
# and the kernels' objects must hold no AVX instruction, or a processor without
# AVX-512 would fault instead of running them.
cmake --preset native-avx512-emulated >/dev/null
cmake --build --preset native-avx512-emulated -j "$jobs" --target noise_test noise_bounds_test \
    noise_octave_count_test palette_test displacement_test displacement_allocation_test \
    crossplatform_frames_linked noise_kernel_agreement_test
avx512_objects=$(find build/native-avx512-emulated -name '*_avx512.cpp.o')
[ "$(echo "$avx512_objects" | wc -w)" -eq 3 ] || { echo "FAIL: expected 3 AVX-512 objects" >&2; exit 1; }
if objdump -d $avx512_objects | grep -qE '%(ymm|zmm)[0-9]|%k[0-7]'; then
    echo "FAIL: the emulated AVX-512 kernels contain AVX instructions" >&2
    exit 1
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset native-avx512-emulated -j "$jobs" -R '(^noise_kernel_agreement_test|\.avx512)$' \
    -E '\.library\.' | tee build/native-avx512-emulated/avx512-runs.log
grep -q '100% tests passed, 0 tests failed out of 8$' build/native-avx512-emulated/avx512-runs.log ||
    { echo "FAIL: the eight AVX-512 runs did not all pass" >&2; exit 1; }

step "native, as a processor without MMX (the packed path in plain integers)"
configure_build native-portable
ctest --preset native-portable -j "$jobs"

step "linux arm64 (NEON kernels), under qemu-aarch64"
configure_build aarch64
ctest --preset aarch64 -j "$jobs"

step "browser playground: WebAssembly build, pages in headless chromium against the native library"
configure_build wasm
# Debian 12's Node (18) reads a .js file as an ES module only where a package.json
# says so; a newer Node detects module syntax by itself. So the suites run twice:
# with this Node as it is, and as Node 18 runs them, detection turned off.
node_as_18=(node)
for flag in --no-experimental-detect-module --no-experimental-require-module; do
    if node "$flag" -e '' 2>/dev/null; then node_as_18+=("$flag"); fi
done
if [ ${#node_as_18[@]} -eq 1 ] && [ "$(node -p 'process.versions.node.split(".")[0]')" -gt 18 ]; then
    echo "FAIL: $(node --version) cannot turn module detection off" >&2
    exit 1
fi
node_runs=("node")
# Node 18 itself has neither flag: one run is both.
if [ ${#node_as_18[@]} -gt 1 ]; then node_runs+=("${node_as_18[*]}"); fi
for run_node in "${node_runs[@]}"; do
    echo "--- ${run_node}"
    # The page with each module: WebAssembly SIMD (the SSE2 kernel) and plain.
    GLINTFX_WASM=simd $run_node tests/web/playground.test.js
    GLINTFX_WASM=plain $run_node tests/web/playground.test.js
    $run_node tests/web/png_reader.test.js
done

step "native, ThreadSanitizer"
configure_build native-tsan
TSAN_OPTIONS=halt_on_error=1 ctest --preset native-tsan -j "$jobs"

step "fuzzing, bounded"
configure_build fuzz
bash tools/fuzz.sh build/fuzz

step "windows i686, under Wine"
# The release signed with a throw-away certificate made here (never one of the
# repository's), so that the signing step and the signed binaries are tested on
# every run; release.signatures verifies each signature.
signing=build/signing-test
mkdir -p "$signing"
rm -f "$signing"/key.pem "$signing"/cert.pem
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -keyout "$signing/key.pem" \
    -out "$signing/cert.pem" -subj "/CN=glintfx CI throw-away signer" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null
cmake --preset windows -DGLINTFX_SIGN_CERT="$PWD/$signing/cert.pem" \
    -DGLINTFX_SIGN_KEY="$PWD/$signing/key.pem" >/dev/null
cmake --build --preset windows -j "$jobs"
. tools/wine-prefix.sh
# A 32-bit prefix, as on 32-bit Windows (with wine64 installed Wine would make a
# 64-bit one); the launcher cases inherit the choice (the release cases pick
# their own: 32-bit, and 64-bit for the x64 ones).
export WINEARCH=win32
wine_private_prefix glintfx-check
wine_boot
# One wineserver for the whole suite, with Wine's own services started here, their
# output sent nowhere: started by a test instead, they would inherit its output
# pipe and keep CTest waiting until the test's timeout.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null
# A Wine process has been seen, once, to finish its tests and then not exit; such a
# test is run once more (a real failure fails twice).
ctest --preset windows -j "$jobs" --repeat until-pass:2

step "windows x64, under Wine's 64-bit prefix (with the 32-bit build's module beside it)"
configure_build windows-x64
wine_cleanup
export WINEARCH=win64
wine_private_prefix glintfx-check64
boot_start=$SECONDS
wine_boot
echo "64-bit prefix booted in $((SECONDS - boot_start)) s"
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null
ctest --preset windows-x64 -j "$jobs" --repeat until-pass:2
# The release's x64 server and client (built by the 32-bit build, installer/x64.cmake)
# are the binaries that this suite tested.
cmp build/windows/installer/x64/server/glintfx.dll build/windows-x64/server/glintfx.dll
cmp build/windows/installer/x64/examples/glintfx_client.exe \
    build/windows-x64/examples/glintfx_client.exe
echo "the release's x64 glintfx.dll and glintfx_client.exe are the ones tested"

# Every build rendered the same table of frames with the same client; the lines
# must be the same bytes (each suite has compared them with the reference too).
step "one picture on every platform"
# The arm64 runs are compared too: through its library (the NEON kernel), with
# the NEON and the plain kernel asked for, and scalar.
frames=tests/crossplatform
for run in native/$frames/frames-library native-portable/$frames/frames-library \
           native/$frames/frames-scalar aarch64/$frames/frames-library \
           aarch64/$frames/frames-neon aarch64/$frames/frames-plain \
           aarch64/$frames/frames-scalar; do
    case $(basename "$run") in
        frames-scalar) windows_run=windows/$frames/frames-scalar ;;
        *) windows_run=windows/$frames/frames-library ;;
    esac
    cmp "build/$run.txt" "build/$windows_run.txt"
    echo "build/$run.txt = build/$windows_run.txt"
done
# The x64 server against the 32-bit one: through the DLL with each kernel asked
# for and scalar, and linked, per kernel and scalar. A linked run of a kernel
# that this processor lacks is skipped by both builds, so it has no table.
for run in library library-plain library-mmx library-sse2 library-avx2 library-avx512 \
           library-scalar plain mmx sse2 avx2 avx512 scalar; do
    x64_table=build/windows-x64/$frames/frames-$run.txt
    i686_table=build/windows/$frames/frames-$run.txt
    if [ ! -e "$x64_table" ] && [ ! -e "$i686_table" ] && [[ $run != library* ]] &&
        [ "$run" != scalar ]; then
        echo "frames-$run: not on this processor (skipped by both builds)"
        continue
    fi
    cmp "$x64_table" "$i686_table"
    echo "$x64_table = $i686_table"
done

step "the checkout: nothing written outside build/"
if $in_git; then
    written=$(comm -13 <(echo "$checkout_before") <(git status --porcelain --ignored | sort) |
        grep -v -x -e '!! build/' -e '!! tests/web/node_modules/' || true)
    if [ -n "$written" ]; then
        echo "FAIL: the steps wrote outside build/:"
        echo "$written"
        exit 1
    fi
    echo "git status: build/ and tests/web/node_modules/ only"
else
    echo "not a git checkout: not checked"
fi
