# shellcheck shell=bash
# A bare Debian 12 root (debootstrap --variant=minbase bookworm) for a package test, on top of
# tests/e2e/check.sh: made once and kept in ~/.cache/net-vantrel/ (or $XDG_CACHE_HOME), each
# run working on a copy of it at $root, unmounted and removed at the end, pass or fail, so the
# cache stays bare. Needs root and the package mirror this machine's apt uses; skips where
# either is missing.
# Usage: root=WORK_DIR/NAME; source debian_root.sh; debian_root_make WORK_DIR
: "${root:?set root before sourcing debian_root.sh}"

# The mirror this machine's apt uses, from a deb822 .sources file or the one-line list.
debian_mirror()
{
    local mirror
    mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    echo "$mirror"
}

debian_mounts_under() { findmnt -rn -o TARGET | grep -F "$1/" || true; }

debian_root_remove()
{
    local m
    for m in $(debian_mounts_under "$root" | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
    # Never through a mount: that would remove the machine's own files.
    if [ -z "$(debian_mounts_under "$root")" ]; then
        rm -rf --one-file-system "$root"
    else
        e2e_log "left $root in place: still mounted: $(debian_mounts_under "$root" | tr '\n' ' ')"
    fi
}

debian_cleanup()
{
    e2e_cleanup
    debian_root_remove
}

# debian_root_make WORK_DIR: the copy of the bare root at $root, with the host's name service,
# no services started by packages, and /proc.
debian_root_make()
{
    local work_dir=$1 mirror cache started
    [ "$(id -u)" -eq 0 ] || e2e_skip "debootstrap, chroot and mounts need root"
    e2e_require debootstrap chroot flock findmnt python3
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || e2e_skip "this machine's apt names no package mirror; the bare Debian root needs one"
    python3 -c '
import sys, urllib.request
urllib.request.urlopen(sys.argv[1].rstrip("/") + "/dists/bookworm/Release", timeout=20).read(1)' \
        "$mirror" 2>/dev/null ||
        e2e_skip "the package mirror $mirror cannot be reached; the bare Debian root needs it"

    cache=${XDG_CACHE_HOME:-$HOME/.cache}/net-vantrel/debian-bookworm-minbase
    mkdir -p "$(dirname "$cache")" "$work_dir"
    trap debian_cleanup EXIT
    trap 'exit 143' INT TERM
    debian_root_remove # what an interrupted run may have left
    started=$SECONDS
    (
        flock 9
        [ -d "$cache" ] && exit 0
        rm -rf "$cache.new"
        debootstrap --variant=minbase bookworm "$cache.new" "$mirror" >"$work_dir/debootstrap.log" 2>&1 &&
            mv "$cache.new" "$cache"
    ) 9>"$cache.lock" || {
        tail -n 20 "$work_dir/debootstrap.log" | sed 's/^/    /'
        e2e_abort "debootstrap makes a bare Debian 12 root" "log in $work_dir/debootstrap.log"
    }
    cp -a "$cache" "$root" || e2e_abort "the bare root is copied"
    e2e_log "the bare root ($(du -sm "$cache" | cut -f1) MB) ready and copied in $((SECONDS - started)) s"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    mount --bind /proc "$root/proc" || e2e_abort "/proc is mounted in the root"
}

# in_root COMMAND...: COMMAND inside the root as its root user, with a bare environment.
in_root()
{
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# The packages installed in the root, sorted.
# shellcheck disable=SC2016  # dpkg-query's fields
debian_root_packages()
{
    in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}

# debian_root_show_x: the private X desktop's socket, and a runtime folder as a desktop session
# gives, inside the root (after e2e_start_desktop).
debian_root_show_x()
{
    mkdir -p "$root/tmp/.X11-unix" "$root/run/user/0"
    chmod 700 "$root/run/user/0"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" || e2e_abort "the X socket is mounted in the root"
}
