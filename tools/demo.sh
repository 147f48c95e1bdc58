#!/usr/bin/env bash
# Renders the default demo of both effects into out/: an animated WebP (open it
# in a web browser) and a PNG still of each. Installs what is missing, builds
# the native library and glintfx-render, then renders. Safe to run again: it
# rebuilds only what changed and overwrites the files in out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target glintfx glintfx-render

render=build/native/tools/glintfx-render/glintfx-render
mkdir -p out
"$render" palette -o out/palette.webp --png out/palette.png --still 24
"$render" displacement -o out/displacement.webp --png out/displacement.png --still 24
echo "demo: open out/palette.webp and out/displacement.webp in a web browser"
