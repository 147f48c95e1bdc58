#!/usr/bin/env bash
# Renders the default demo of both effects into out/: an animated WebP (open it
# in a web browser) and a PNG still of each. Installs only what the demo needs
# (tools/setup.sh demo), builds the native library and glintfx-render in
# build/demo (no tests, benchmarks or plugins), then renders. Safe to run again:
# it rebuilds only what changed and overwrites the files in out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh demo
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DGLINTFX_TESTS=OFF -DGLINTFX_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target glintfx glintfx-render

render=build/demo/tools/glintfx-render/glintfx-render
mkdir -p out
"$render" palette -o out/palette.webp --png out/palette.png --still 24
"$render" displacement -o out/displacement.webp --png out/displacement.png --still 24
echo "demo: open out/palette.webp and out/displacement.webp in a web browser"
