#!/usr/bin/env bash
# throwaway_system.sh in a chroot, where / is no mount point, on a system whose
# mounts are shared (as on a systemd host, where a mount made in a namespace that
# is not private propagates back to the real system):
#   throwaway_test.sh SOURCE_DIR
# A small chroot (bash and the util-linux and coreutils programs the script
# uses, with their libraries as ldd lists them) is made in a namespace whose /
# is shared. In it, throwaway_system.sh runs a command that writes a file and
# reports its root; afterwards the file exists only in the upper layer, and the
# namespace's mount table is what it was before. Needs root; exits 77 (skipped)
# without it.
set -euo pipefail
source_dir=$(realpath "$1")

if [ "$(id -u)" -ne 0 ]; then
    echo "throwaway_test: needs root (mount namespaces, chroot): skipped"
    exit 77
fi
base=$(mktemp -d /tmp/glintfx-chroot.XXXXXX)
tiny=$base/root
mkdir "$tiny"
# The shared root stands in for a systemd host's. Where this test itself runs in
# a chroot, its / is no mount point and cannot be made shared: a shared bind of
# the test's folder onto itself stands in for it (the small chroot inside, one
# folder below, is still no mount point).
if unshare --mount --propagation shared true 2>/dev/null; then
    outer=shared
    trap 'rm -rf "$base"' EXIT
else
    mount --bind "$base" "$base"
    mount --make-shared "$base"
    outer=unchanged
    trap 'umount "$base"; rm -rf "$base"' EXIT
fi

# The chroot: programs and their libraries at their own paths.
programs=(bash env unshare mount umount chroot realpath mkdir true cat ls grep)
mkdir -p "$tiny/proc" "$tiny/dev" "$tiny/tmp" "$tiny/scripts"
for link in bin sbin lib lib32 lib64 libx32; do  # a merged /usr's links, as here
    if [ -L "/$link" ]; then
        mkdir -p "$tiny/$(readlink "/$link")"
        ln -s "$(readlink "/$link")" "$tiny/$link"
    fi
done
for program in "${programs[@]}"; do
    path=$(type -P "$program")
    for file in "$path" $(ldd "$path" | grep -o '/[^ ]*'); do
        mkdir -p "$tiny$(dirname "$file")"
        cp -L "$file" "$tiny$file"
    done
done
ln -s bash "$tiny$(dirname "$(type -P bash)")/sh"
cp "$source_dir/tests/install/throwaway_system.sh" "$tiny/scripts/"

unshare --mount --propagation "$outer" bash -euo pipefail -c '
    tiny=$1
    mount -t proc proc "$tiny/proc"
    before=$(cut -d" " -f5 /proc/self/mountinfo | sort)
    # What the command sees: its root is the overlay, a mount of its own.
    chroot "$tiny" /bin/bash -c "mkdir -p /tmp/work &&
        bash /scripts/throwaway_system.sh /tmp/work bash -c \"echo written >/inside &&
            grep \\\" / / \\\" /proc/self/mountinfo | grep -q overlay && echo overlay root\"" \
        >"$tiny/out" 2>&1 || { cat "$tiny/out"; echo "FAIL: throwaway_system.sh in a chroot"; exit 1; }
    cat "$tiny/out"
    grep -qx "overlay root" "$tiny/out" || { echo "FAIL: the command did not run on the overlay"; exit 1; }
    [ ! -e "$tiny/inside" ] || { echo "FAIL: the command wrote into the real root"; exit 1; }
    [ "$(cat "$tiny/tmp/work/upper/inside")" = written ] ||
        { echo "FAIL: the file is not in the upper layer"; exit 1; }
    after=$(cut -d" " -f5 /proc/self/mountinfo | sort)
    if [ "$before" != "$after" ]; then
        echo "FAIL: mounts left in the outer namespace:"
        diff <(echo "$before") <(echo "$after") || true
        exit 1
    fi
    umount "$tiny/proc"
    echo "throwaway_system.sh in a chroot: ran on the overlay, wrote only to its upper layer, left no mount"
' unshare "$tiny"
