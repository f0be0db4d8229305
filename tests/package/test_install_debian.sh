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

# shellcheck source=SCRIPTDIR/debian_root.sh
source "$source_dir/tests/package/debian_root.sh"
[ "$(id -u)" -eq 0 ] || e2e_skip "debootstrap, chroot and mounts need root"
e2e_require dpkg-parsechangelog
deb=$work_dir/net-vantrel_$(dpkg-parsechangelog -l "$source_dir/packaging/linux/changelog.Debian" \
    -S Version)_$(dpkg --print-architecture).deb
[ -f "$deb" ] || e2e_abort "the package is built" "no $deb"
debian_root_make "$work_dir"

# --- apt-get install ---------------------------------------------------------------------------

bare=$(debian_root_packages)
cp "$deb" "$root/tmp/"
started=$SECONDS
if in_root apt-get update -q >"$work_dir/apt.log" 2>&1 &&
    in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >>"$work_dir/apt.log" 2>&1; then
    e2e_pass "apt-get installs the package into the bare root"
else
    tail -n 20 "$work_dir/apt.log" | sed 's/^/    /'
    e2e_abort "apt-get installs the package into the bare root" "log in $work_dir/apt.log"
fi
came=$(comm -13 <(echo "$bare") <(debian_root_packages))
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
debian_root_show_x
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
