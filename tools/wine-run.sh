#!/usr/bin/env bash
# Runs one Windows program under Wine for the test suite. The caller (tools/check.sh)
# provides a private, throw-away WINEPREFIX; without one a fresh prefix is made here
# and removed, with its own wineserver, when the program ends.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
wine_prefix_unless_given glintfx-wine
wine "$@"
