#!/usr/bin/env bash
# The Debian packages as a Debian user receives them:
#   deb_test.sh [SOURCE_DIR]
# 1. dpkg-buildpackage -us -uc -b in a clean copy of the checkout's files (the
#    tracked ones and any new ones not ignored, as they are now);
# 2. lintian over every package: no error and no warning;
# 3. in a throw-away copy-on-write copy of this system (an overlay of / in a
#    mount namespace of its own, so nothing reaches the real system; also in a
#    chroot, see throwaway_system.sh): install the
#    packages, then a C program built through pkg-config and a CMake project
#    through find_package(glintfx) link the installed library and render,
#    FFmpeg, melt and GStreamer find and run the filters without FREI0R_PATH,
#    gegl runs glintfx:displace without GEGL_PATH, GIMP's batch mode runs
#    plug-in-glintfx-palette-noise on an indexed picture, libobs loads
#    glintfx-obs.so from OBS's folder of modules
#    (the read-me's C, melt and GStreamer examples among them),
#    `man glintfx-render` shows the page and glintfx-render renders with the
#    installed library; then purge them and check that nothing of them is left.
# Runs as root (mount namespaces, chroot). DEB_BUILD_OPTIONS defaults to
# parallel=4.
set -euo pipefail
source_dir=$(realpath "${1:-$(dirname "$0")/../..}")

if [ "$(id -u)" -ne 0 ]; then
    echo "deb_test: needs root (a private mount namespace and chroot)" >&2
    exit 1
fi
work=$(mktemp -d /tmp/glintfx-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

step() { printf -- '--- %s\n' "$*"; }

step "a clean copy of the checkout"
mkdir "$work/glintfx"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$work/glintfx"

# The package's version is the project's.
project_version=$(sed -n 's/^project(glintfx VERSION \([0-9.]*\).*/\1/p' "$work/glintfx/CMakeLists.txt")
changelog_version=$(cd "$work/glintfx" && dpkg-parsechangelog -S Version)
if [ "$changelog_version" != "$project_version" ]; then
    echo "FAIL: debian/changelog is at $changelog_version, the project at $project_version"
    exit 1
fi

step "dpkg-buildpackage -us -uc -b"
if ! (cd "$work/glintfx" &&
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=4}" dpkg-buildpackage -us -uc -b \
        >"$work/build.log" 2>&1); then
    tail -n 60 "$work/build.log"
    echo "FAIL: dpkg-buildpackage"
    exit 1
fi
changes=$(ls "$work"/glintfx_*.changes)
ls "$work"/*.deb | xargs -n 1 basename

step "lintian"
# Every tag is shown; an error or a warning fails.
if ! lintian --pedantic --info --display-info --fail-on error,warning "$changes"; then
    echo "FAIL: lintian reports errors or warnings"
    exit 1
fi
echo "lintian: no errors, no warnings"

step "install, use and remove the packages in a throw-away copy of the system"
cp "$source_dir/tests/install/deb_inside.sh" "$work/"
bash "$source_dir/tests/install/throwaway_system.sh" "$work" \
    bash "$work/deb_inside.sh" "$work" "$work/glintfx"
