#!/usr/bin/env bash
# The i686 DLL under Wine against the native library, with the same timing client
# (tools/frame-client) built for both: each is run `rounds` times, alternating, and
# the fastest ns/pixel of each effect and size is kept; the last column is the
# ratio Wine / native. Needs the native and windows presets built; runs Wine in a
# private, throw-away prefix and stops only that prefix's wineserver.
#
#     bash bench/wine_vs_native.sh [rounds]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
native_client=$here/build/native/tools/frame-client/frame-client
native_library=$here/build/native/server/libglintfx.so
windows_dir=$here/build/windows
. "$here/tools/wine-prefix.sh"
wine_private_prefix glintfx-bench
root=$wine_root
cp "$windows_dir/tools/frame-client/frame-client.exe" "$windows_dir/server/glintfx.dll" "$root/"
wine_boot
for ((i = 0; i < rounds; ++i)); do
    (cd "$root" && wine frame-client.exe glintfx.dll 15) | sed 's/^/wine /'
    "$native_client" "$native_library" 15 | sed 's/^/native /'
done | awk '
    { key = $2 " " $3; v = $4 + 0; l = $6 + 0
      if (!(($1, key) in best) || v < best[$1, key]) best[$1, key] = v
      if (!(($1, key) in look) || l < look[$1, key]) look[$1, key] = l
      keys[key] = 1 }
    END { printf "%-26s %10s %10s %8s %12s %12s\n", "effect size", "wine", "native", "ratio",
                 "wine_lookup", "native_lookup"
          for (k in keys)
              printf "%-26s %10.3f %10.3f %8.2f %12.3f %12.3f\n", k, best["wine", k],
                     best["native", k], best["wine", k] / best["native", k], look["wine", k],
                     look["native", k] }'
