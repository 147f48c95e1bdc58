# Sourced (not run) by every script that starts Windows programs under Wine: each
# gets a private, throw-away prefix, and the only wineserver it ever stops is that
# prefix's own. Wine's debug output is off and Wine does not offer to install
# Mono or Gecko.
#
#   wine_private_prefix NAME        a fresh prefix in a new folder /tmp/NAME.XXXXXX
#                                   ($wine_root; the prefix is $wine_root/prefix)
#   wine_prefix_unless_given NAME   the caller's WINEPREFIX when it names one,
#                                   else a fresh one as above
#   wine_boot                       creates the prefix and waits for wineserver;
#                                   fails when wineboot does
#
# Both set an EXIT trap that stops the fresh prefix's wineserver and removes its
# folder; a prefix that the caller gave is left alone.

wine_root=""

wine_cleanup() {
    if [ -n "$wine_root" ]; then
        wineserver -k >/dev/null 2>&1 || true
        chmod -R u+w "$wine_root" 2>/dev/null || true
        rm -rf "$wine_root"
    fi
}

wine_private_prefix() {
    wine_root=$(mktemp -d "/tmp/$1.XXXXXX")
    export WINEPREFIX="$wine_root/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap wine_cleanup EXIT
}

wine_prefix_unless_given() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
    if [ -z "${WINEPREFIX:-}" ]; then
        wine_root=$(mktemp -d "/tmp/$1.XXXXXX")
        export WINEPREFIX="$wine_root/prefix"
        trap wine_cleanup EXIT
    fi
}

wine_boot() {
    wineboot -i >/dev/null 2>&1 </dev/null && wineserver -w
}
