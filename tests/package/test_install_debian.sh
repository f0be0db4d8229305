#!/usr/bin/env bash
# The Debian package on a bare Debian 12 (debootstrap --variant=minbase bookworm): apt-get
# installs it with what it declares it depends on and nothing else, and the installed gauge,
# started inside that root, shows its 440 x 100 window on a private X desktop. The bare root is
# made once and kept in ~/.cache/net-vantrel/ (or $XDG_CACHE_HOME/net-vantrel/); each run works
# on a copy of it, unmounted and removed at the end, pass or fail, so the cache stays bare.
# Needs root (debootstrap, chroot, mounts) and the package mirror this machine's apt uses; skips
# where either is missing.
# Usage: test_install_debian.sh SOURCE_DIR WORK_DIR
#   WORK_DIR: where package_deb built the package; the root's copy goes there too.
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait and e2e_check
set -uo pipefail
usage="usage: test_install_debian.sh SOURCE_DIR WORK_DIR"
source_dir=${1:?$usage}
work_dir=${2:?$usage}
root=$work_dir/debian-root
# shellcheck source=SCRIPTDIR/../e2e/check.sh
source "$source_dir/tests/e2e/check.sh" "$root/usr/bin/net-vantrel"

[ "$(id -u)" -eq 0 ] || e2e_skip "debootstrap, chroot and mounts need root"
e2e_require debootstrap chroot flock findmnt python3 dpkg-parsechangelog
deb=$work_dir/net-vantrel_$(dpkg-parsechangelog -l "$source_dir/packaging/linux/changelog.Debian" \
    -S Version)_$(dpkg --print-architecture).deb
[ -f "$deb" ] || e2e_abort "the package is built" "no $deb"

# The mirror this machine's apt uses, from a deb822 .sources file or the one-line list.
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || e2e_skip "this machine's apt names no package mirror; the bare Debian root needs one"
reachable='
import sys, urllib.request
urllib.request.urlopen(sys.argv[1].rstrip("/") + "/dists/bookworm/Release", timeout=20).read(1)'
python3 -c "$reachable" "$mirror" 2>/dev/null ||
    e2e_skip "the package mirror $mirror cannot be reached; the bare Debian root needs it"

# --- the bare root, made once ------------------------------------------------------------------

cache=${XDG_CACHE_HOME:-$HOME/.cache}/net-vantrel/debian-bookworm-minbase
mkdir -p "$(dirname "$cache")"
mounts_under() { findmnt -rn -o TARGET | grep -F "$1/" || true; }
remove_root()
{
    local m
    for m in $(mounts_under "$root" | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
    # Never through a mount: that would remove the machine's own files.
    if [ -z "$(mounts_under "$root")" ]; then
        rm -rf --one-file-system "$root"
    else
        e2e_log "left $root in place: still mounted: $(mounts_under "$root" | tr '\n' ' ')"
    fi
}
debian_cleanup()
{
    e2e_cleanup
    remove_root
}
trap debian_cleanup EXIT
trap 'exit 143' INT TERM
remove_root # what an interrupted run may have left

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

# As in any chroot: the host's name service, no services started by packages, /proc.
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mount --bind /proc "$root/proc" || e2e_abort "/proc is mounted in the root"

# --- apt-get install ---------------------------------------------------------------------------

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }
# shellcheck disable=SC2016  # dpkg-query's fields
packages() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
bare=$(packages)
cp "$deb" "$root/tmp/"
started=$SECONDS
if in_root apt-get update -q >"$work_dir/apt.log" 2>&1 &&
    in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >>"$work_dir/apt.log" 2>&1; then
    e2e_pass "apt-get installs the package into the bare root"
else
    tail -n 20 "$work_dir/apt.log" | sed 's/^/    /'
    e2e_abort "apt-get installs the package into the bare root" "log in $work_dir/apt.log"
fi
came=$(comm -13 <(echo "$bare") <(packages))
e2e_log "apt-get update and install took $((SECONDS - started)) s: $(echo "$came" | grep -c .) packages"

# What came in is the package and what its Depends reach, through Depends and Pre-Depends alone.
reached=$(in_root apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances net-vantrel | grep -v '^ ' | tr -d '<>' | sort -u)
beyond=$(comm -23 <(echo "$came") <(echo "$reached") | tr '\n' ' ')
e2e_check "only the package and what its declared dependencies need came in${beyond:+ (also: $beyond)}" \
    test -z "$beyond"
gauge_came() { grep -qx net-vantrel <<<"$came"; }
e2e_check "net-vantrel is installed" gauge_came

# --- the installed gauge, started inside the root ----------------------------------------------

e2e_start_desktop
trap debian_cleanup EXIT
# The X server's socket, and a runtime folder as a desktop session gives.
mkdir -p "$root/tmp/.X11-unix" "$root/run/user/0"
chmod 700 "$root/run/user/0"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" || e2e_abort "the X socket is mounted in the root"
xdotool mousemove 960 540
e2e_spawn E2E_APP_PID app chroot "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/root \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/run/user/0 /usr/bin/net-vantrel
e2e_wait 30 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the installed gauge maps its window"
e2e_alive "$E2E_APP_PID" || e2e_abort "the installed gauge keeps running"
E2E_WIN=$(e2e_main_window_now)
e2e_check "the gauge runs inside the bare root" test "$(readlink "/proc/$E2E_APP_PID/root")" = "$(realpath "$root")"
read -r _ _ w h <<<"$(e2e_geometry "$E2E_WIN")"
e2e_check "its window is 440 x 100 ($w x $h)" test "$w $h" = "440 100"
e2e_stop "$E2E_APP_PID"
e2e_finish
