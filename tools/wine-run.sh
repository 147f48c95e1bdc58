#!/usr/bin/env bash
# Runs one Windows program under Wine for the test suite. The caller (tools/check.sh)
# provides a private, throw-away WINEPREFIX; without one a fresh prefix is made here
# and removed, with its own wineserver, when the program ends.
set -u
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
own_prefix=""
if [ -z "${WINEPREFIX:-}" ]; then
    own_prefix=$(mktemp -d /tmp/glintfx-wine.XXXXXX)
    export WINEPREFIX="$own_prefix/prefix"
fi
wine "$@"
rc=$?
if [ -n "$own_prefix" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$own_prefix"
fi
exit $rc
