#!/usr/bin/env bash
# The gauge started where there is no desktop session to show it on: DISPLAY and WAYLAND_DISPLAY
# unset, DISPLAY naming a display that does not exist, WAYLAND_DISPLAY naming no socket. Each
# time it says so in one line, naming what it tried, and exits with status 1, leaving nothing in
# the runtime folder; not Qt's abort with its hint to reinstall. Where a platform that needs no
# display was chosen (offscreen), or an X display is there beside a stale WAYLAND_DISPLAY, it
# still starts.
# Usage: e2e_no_desktop.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# The offscreen platform, chosen by the user, cannot shape or raise a window, and says so.
e2e_expect_warning 'This plugin does not support (setting window masks|raise\(\))$'
e2e_start_desktop
x_display=$DISPLAY
unset QT_QPA_PLATFORM

no_hint() { ! grep -q 'Reinstalling\|could not connect to display\|platform plugin' "$1"; }
runtime_empty() { [ -z "$(find "$XDG_RUNTIME_DIR" -mindepth 1 -print -quit)" ]; }

# no_desktop CASE WHAT_THE_LINE_NAMES ENV_ARGS...: the gauge under env ENV_ARGS ends with
# status 1 and its line.
no_desktop()
{
    local name=$1 names=$2 status line
    shift 2
    timeout 60 env "$@" "$E2E_APP" >"$E2E_DIR/$name.out" 2>&1
    status=$?
    line=$(cat "$E2E_DIR/$name.out")
    e2e_check "$name: exit status 1 (was $status)" test "$status" = 1
    e2e_check "$name: one line says there is no desktop session, naming $names: $line" \
        grep -qxF "net-vantrel: There is no desktop session to show the gauge on: $names. Start net-vantrel from within a desktop session." "$E2E_DIR/$name.out"
    e2e_check "$name: nothing of Qt's hint to reinstall" no_hint "$E2E_DIR/$name.out"
    e2e_check "$name: nothing left in the runtime folder" runtime_empty
}

no_desktop "DISPLAY and WAYLAND_DISPLAY unset" "neither DISPLAY nor WAYLAND_DISPLAY is set" \
    -u DISPLAY -u WAYLAND_DISPLAY
no_desktop "DISPLAY=:nonexistent" 'the X display ":nonexistent" cannot be opened' \
    -u WAYLAND_DISPLAY DISPLAY=:nonexistent
no_desktop "WAYLAND_DISPLAY naming no socket" \
    "no Wayland compositor listens at $XDG_RUNTIME_DIR/wayland-vantrel-none" \
    -u DISPLAY WAYLAND_DISPLAY=wayland-vantrel-none
# Beside a Wayland display the gauge runs through XWayland, the X display: that is the one tried.
no_desktop "DISPLAY naming a screen its server lacks, beside WAYLAND_DISPLAY" \
    "the X display \"$x_display.5\" cannot be opened" \
    DISPLAY="$x_display.5" WAYLAND_DISPLAY=wayland-vantrel-none
no_desktop "QT_QPA_PLATFORM=xcb without DISPLAY" "DISPLAY is not set" \
    -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb

# Where the gauge can show, it starts: its single-instance socket and lock appear and it runs on
# until asked to end; on X its window maps.
made_something() { ! runtime_empty; }
# starts CASE SHOWN ENV_ARGS...: SHOWN is a command that holds once the gauge shows.
starts()
{
    local name=$1 shown=$2
    shift 2
    e2e_spawn E2E_APP_PID "$name" env "$@" "$E2E_APP"
    if e2e_wait 30 "$name: the gauge's socket and lock" made_something &&
        e2e_wait 30 "$name: the gauge to show" "$shown" && e2e_stays 10 e2e_alive "$E2E_APP_PID"; then
        e2e_pass "$name: the gauge starts, shows and keeps running"
    else
        e2e_fail "$name: the gauge starts, shows and keeps running" "$(cat "$E2E_DIR/$name.log")"
    fi
    e2e_stop "$E2E_APP_PID"
    e2e_wait 10 "$name: the runtime folder emptied" runtime_empty
}
starts "offscreen without a display" true -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen
starts "X there beside a stale WAYLAND_DISPLAY" e2e_main_window_now DISPLAY="$x_display" \
    WAYLAND_DISPLAY=wayland-vantrel-none
e2e_finish
