#!/usr/bin/env bash
# A command run as root in a throw-away copy-on-write copy of this system:
#   throwaway_system.sh WORK_DIR COMMAND [ARG...]
# An overlay of / (its upper layer WORK_DIR/upper) is mounted on WORK_DIR/root in
# a mount namespace of its own, with /proc, /dev and WORK_DIR itself inside, and
# COMMAND runs there under chroot with a clean environment. Nothing of it
# reaches the real system: the mounts live and end with that namespace, and
# every file written lands in WORK_DIR/upper.
#
# The namespace's mounts are kept from propagating back by making / private in
# it, which needs / to be a mount point. In a chroot it is none; then WORK_DIR is
# bound onto itself first and made a private mount point, below which all the
# namespace's mounts are made; it is unmounted when COMMAND ends.
set -euo pipefail
work=$(realpath "$1")
shift

if unshare --mount --propagation private true 2>/dev/null; then
    propagation=private
else
    mount --bind "$work" "$work"
    trap 'umount "$work"' EXIT
    mount --make-private "$work"
    propagation=unchanged
fi

mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
unshare --mount --propagation "$propagation" bash -euo pipefail -c '
    work=$1
    shift
    root=$work/root
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --make-rprivate "$root/dev"
    mkdir -p "$root/$work"
    mount --bind "$work" "$root/$work"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
' unshare "$work" "$@"
