#!/usr/bin/env bash
# Builds the browser playground (preset wasm) and serves it on
# http://localhost:8000 until interrupted. PORT and BIND change where it listens.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh playground
cmake --preset wasm >/dev/null
cmake --build --preset wasm
port=${PORT:-8000}
echo "playground: http://localhost:$port/ (Ctrl-C stops it)"
exec python3 -m http.server "$port" --bind "${BIND:-127.0.0.1}" --directory build/wasm/web/site
