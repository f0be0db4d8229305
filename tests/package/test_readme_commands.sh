#!/usr/bin/env bash
# The README's command lines, taken from its sh blocks, run in the order shown in a fresh copy of
# this source tree (what git tracks, with what is not committed yet), with a home folder of the
# test's own, so that an install into ~/.local goes into a temporary prefix, on a private X
# desktop. A command that starts the gauge passes once its window shows and is then ended; any
# other must end with status 0. What lies beyond a test (the test command itself, benchmarks run
# by hand, the package's install on this machine, an hour-long Windows toolchain) is named below
# with where it is tested instead; a command that is neither run nor named fails the test.
# Then the gauge as installed starts from its prefix.
# Usage: test_readme_commands.sh SOURCE_DIR WORK_DIR
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait and e2e_check
set -uo pipefail
usage="usage: test_readme_commands.sh SOURCE_DIR WORK_DIR"
source_dir=${1:?$usage}
work_dir=${2:?$usage}
clone=$work_dir/clone
# shellcheck source=SCRIPTDIR/../e2e/check.sh
source "$source_dir/tests/e2e/check.sh" "$source_dir/scripts/run.sh"
e2e_require git tar desktop-file-validate

# not_here COMMAND: why the test does not run it, and where it is tested, or false.
not_here()
{
    case $1 in
    scripts/test.sh*) echo "the test command, which runs this test" ;;
    bench/*) echo "benchmarks, run by hand for minutes each" ;;
    scripts/fuzz.sh*) echo "libFuzzer, run by hand" ;;
    scripts/package.sh* | "sudo apt install ./build-pkg/"*)
        echo "the package, built, checked and installed on this machine by ctest -L package" ;;
    scripts/build-qt-windows.sh* | scripts/package-windows.sh*)
        echo "Qt for Windows takes an hour; scripts/test-windows.sh tests that build" ;;
    *) return 1 ;;
    esac
}
# starts_gauge COMMAND: whether the command starts the gauge, which runs until it is ended.
starts_gauge() { [[ $1 == scripts/run.sh* || $1 =~ (^|[[:space:]])build/app/net-vantrel($|[[:space:]]) ]]; }

# The command lines of the README's sh blocks, comments and blank lines left out.
mapfile -t commands < <(awk '
    /^```/ { inside = ($0 == "```sh"); next }
    inside { sub(/[[:space:]]+#.*$/, ""); if ($0 !~ /^[[:space:]]*(#|$)/) print }' \
    "$source_dir/README.md")
[ ${#commands[@]} -gt 0 ] || e2e_abort "the README shows command lines" "none found in its sh blocks"

rm -rf "$clone"
mkdir -p "$clone"
git -C "$source_dir" ls-files -co --exclude-standard -z |
    (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$clone" ||
    e2e_abort "the source tree is copied"

e2e_start_desktop
home=$E2E_DIR/home
mkdir -p "$home"
unset QT_QPA_PLATFORM
xdotool mousemove 960 540

# The gauge shows; then it is ended as the desktop ends it, by SIGTERM to its pid.
gauge_pid() { xprop -id "$1" _NET_WM_PID | sed -n 's/^_NET_WM_PID(CARDINAL) = //p'; }
n=0
for command in "${commands[@]}"; do
    n=$((n + 1))
    if why=$(not_here "$command"); then
        e2e_log "not run here: $command ($why)"
        continue
    fi
    log=command-$n
    if starts_gauge "$command"; then
        e2e_spawn E2E_APP_PID "$log" env -C "$clone" HOME="$home" bash -c "$command"
        # The run command may build first.
        if e2e_wait 1500 "$command to show the gauge" e2e_app_mapped && e2e_alive "$E2E_APP_PID"; then
            e2e_pass "$command: the gauge shows"
            kill -TERM "$(gauge_pid "$(e2e_main_window_now)")"
            e2e_wait_exit "$E2E_APP_PID" 30 || e2e_stop "$E2E_APP_PID" KILL
        else
            tail -n 20 "$E2E_DIR/$log.log" | sed 's/^/    /'
            e2e_abort "$command: the gauge shows"
        fi
    else
        timeout 1500 env -C "$clone" HOME="$home" bash -c "$command" >"$E2E_DIR/$log.log" 2>&1
        status=$?
        if [ "$status" -eq 0 ]; then
            e2e_pass "$command"
        else
            tail -n 20 "$E2E_DIR/$log.log" | sed 's/^/    /'
            e2e_abort "$command" "status $status"
        fi
    fi
done

# What the install carries, and the gauge started from where it was installed.
prefix=$home/.local
if [ -x "$prefix/bin/net-vantrel" ]; then
    for file in share/applications/com.kivozant.netvantrel.desktop share/man/man1/net-vantrel.1.gz \
        share/icons/hicolor/16x16/apps/com.kivozant.netvantrel.png \
        share/icons/hicolor/scalable/apps/com.kivozant.netvantrel.svg share/net-vantrel/assets/app_icon.ico; do
        e2e_check "the install into ~/.local carries $file" test -s "$prefix/$file"
    done
    e2e_spawn E2E_APP_PID installed env HOME="$home" "$prefix/bin/net-vantrel"
    if e2e_wait 30 "the installed gauge to show" e2e_app_mapped && e2e_alive "$E2E_APP_PID"; then
        e2e_pass "the gauge installed into ~/.local starts"
    else
        e2e_fail "the gauge installed into ~/.local starts"
    fi
    e2e_stop "$E2E_APP_PID"
else
    e2e_fail "the README's commands install the gauge into ~/.local"
fi
autostart=$home/.config/autostart/com.kivozant.netvantrel.desktop
if [ -f "$autostart" ]; then
    e2e_check "the desktop entry in the autostart folder is valid" desktop-file-validate "$autostart"
fi
e2e_finish
