#!/usr/bin/env bash
# The run command, scripts/run.sh, from a copy of this source tree in a bare Debian 12 root:
# it says in one line what it is about to install and why, installs what building and running
# the gauge needs and nothing of the test bench, changes none of the system's locales, builds
# the gauge and starts it, on a private X desktop, in its 440 x 100 window. The bare root is
# tests/package/debian_root.sh's (made once, kept in ~/.cache/net-vantrel/, a copy each run).
# Needs root (debootstrap, chroot, mounts) and the package mirror; skips where either is missing.
# Usage: test_run_command_debian.sh SOURCE_DIR WORK_DIR
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait and e2e_check
set -uo pipefail
usage="usage: test_run_command_debian.sh SOURCE_DIR WORK_DIR"
source_dir=${1:?$usage}
work_dir=${2:?$usage}
root=$work_dir/debian-root
# The gauge is the run command's to build and start.
# shellcheck source=SCRIPTDIR/../e2e/check.sh
source "$source_dir/tests/e2e/check.sh" "$source_dir/scripts/run.sh"
# shellcheck source=SCRIPTDIR/debian_root.sh
source "$source_dir/tests/package/debian_root.sh"
e2e_require git tar
debian_root_make "$work_dir"

# What building and running the gauge needs, and what only the tests and benchmarks do.
needed=(cmake ninja-build g++ libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev qt6-base-dev
    qt6-wayland qt6-wayland-dev qt6-base-private-dev qt6-wayland-dev-tools libwayland-dev
    libwayland-bin libqt6opengl6-dev libxkbcommon-dev libegl-dev)
bench=(lintian debootstrap appstream imagemagick xvfb openbox xcompmgr trayer xdotool
    libbenchmark-dev python3-pyatspi at-spi2-core dpkg-dev desktop-file-utils locales)

# The source as a fresh clone has it: what git tracks, with what is not committed yet.
mkdir "$root/src"
git -C "$source_dir" ls-files -co --exclude-standard -z |
    (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$root/src" ||
    e2e_abort "the source tree is copied into the root"

locale_gen() { if [ -f "$root/etc/locale.gen" ]; then sha256sum <"$root/etc/locale.gen"; else echo none; fi; }
bare=$(debian_root_packages)
bare_locale_gen=$(locale_gen)
bare_locales=$(in_root locale -a 2>/dev/null)

# --- the run command ---------------------------------------------------------------------------

e2e_start_desktop
trap debian_cleanup EXIT
debian_root_show_x
xdotool mousemove 960 540
run_log=$E2E_DIR/run.log
started=$SECONDS
e2e_spawn E2E_APP_PID run chroot "$root" env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 \
    HOME=/root DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/run/user/0 /src/scripts/run.sh
# Installing and building take minutes; the command has failed once it ends.
e2e_wait 1500 "the run command to start the gauge" e2e_app_mapped
mapped=$(e2e_main_window_now)
e2e_log "the run command took $((SECONDS - started)) s to show the gauge"
sed -n '/newly installed/p; /^Need to get/p; /^After this operation/p' "$run_log" | sed 's/^/    /'
came=$(comm -13 <(echo "$bare") <(debian_root_packages))
e2e_log "it installed $(echo "$came" | grep -c .) packages"

first=$(grep -m 1 . "$run_log")
says_what() { [[ $first == *"what building and running the gauge needs"*": ${needed[*]}"* ]]; }
e2e_check "its first line says what it installs and why: $first" says_what

# What came in is what the needed packages reach through Depends and Pre-Depends alone.
reached=$(in_root apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${needed[@]}" | grep -v '^ ' | tr -d '<>' | sort -u)
beyond=$(comm -23 <(echo "$came") <(echo "$reached") | tr '\n' ' ')
e2e_check "only what building and running the gauge needs came in${beyond:+ (also: $beyond)}" \
    test -z "$beyond"
not_came() { ! grep -qx "$1" <<<"$came"; }
for p in "${bench[@]}"; do
    e2e_check "$p, for the tests alone, was not installed" not_came "$p"
done
e2e_check "/etc/locale.gen is as it was" test "$(locale_gen)" = "$bare_locale_gen"
e2e_check "the system's locales are as they were ($(echo "$bare_locales" | tr '\n' ' '))" \
    test "$(in_root locale -a 2>/dev/null)" = "$bare_locales"

# --- the gauge it built and started ------------------------------------------------------------

if [ -n "$mapped" ] && e2e_alive "$E2E_APP_PID"; then
    e2e_pass "the run command builds the gauge and starts it"
    E2E_WIN=$mapped
    e2e_check "the gauge runs inside the bare root" \
        test "$(readlink "/proc/$E2E_APP_PID/root")" = "$(realpath "$root")"
    read -r _ _ w h <<<"$(e2e_geometry "$E2E_WIN")"
    e2e_check "its window is 440 x 100 ($w x $h)" test "$w $h" = "440 100"
    # The layer-shell plugin, from Debian's sources fetched into the build tree alone.
    parts_line=$(grep '^wayland-parts:' "$run_log" | tail -n 1)
    e2e_check "it built the layer-shell plugin (${parts_line:-the parts fetched quietly})" \
        test -f "$root/src/build/app/plugins/wayland-shell-integration/libvantrel_layer_shell.so"
    e2e_check "the sources came into the build tree" test -f "$root/src/build/wayland-parts/stamp"
    for log in "$root"/src/build/wayland-parts/*.log; do
        [ -f "$root/src/build/app/plugins/wayland-shell-integration/libvantrel_layer_shell.so" ] ||
            { echo "--- $log"; tail -n 15 "$log"; } | sed 's/^/    /'
    done
else
    tail -n 30 "$run_log" | sed 's/^/    /'
    e2e_fail "the run command builds the gauge and starts it"
fi
e2e_stop "$E2E_APP_PID"
e2e_finish
