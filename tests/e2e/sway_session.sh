# shellcheck shell=bash
# Sourced by the sway tests after session.sh: a headless sway of the session's own, and the
# check that the gauge has its layer-shell plugin.

# e2e_require_layer_shell: skips the test where the gauge was built without its plugin.
e2e_require_layer_shell()
{
    local plugin
    plugin=$(dirname "$E2E_APP")/plugins/wayland-shell-integration/libvantrel_layer_shell.so
    [ -f "$plugin" ] || e2e_skip "the gauge was built without its layer-shell plugin:" \
        "${VANTREL_LAYER_SHELL_MISSING:-see scripts/wayland-parts.sh}"
}

# sway_ipc_socket: the IPC socket of the sway started last, once it has made one.
sway_ipc_socket() { find "$E2E_RUN" -maxdepth 1 -name 'sway-ipc.*.sock' | head -n 1; }
sway_has_ipc_socket() { [ -n "$(sway_ipc_socket)" ]; }

# e2e_sway_start CONFIG [xwayland]: starts a headless sway as the session's user with CONFIG
# (sway_pid), waits until it answers, and gives the user's later programs its sockets: its
# Wayland display, its IPC and, with xwayland (which CONFIG must force), its X display.
e2e_sway_start()
{
    E2E_USER_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway WLR_BACKENDS=headless
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
    e2e_spawn_user sway_pid sway sway -c "$1"
    e2e_wait 20 "sway's IPC socket" sway_has_ipc_socket || e2e_abort "sway starts"
    local wayland
    wayland=$(find "$E2E_RUN" -maxdepth 1 -name 'wayland-[0-9]' | head -n 1)
    E2E_USER_ENV+=(SWAYSOCK="$(sway_ipc_socket)" WAYLAND_DISPLAY="$(basename "$wayland")")
    if [ "${2:-}" = xwayland ]; then
        e2e_wait 20 "sway's Xwayland" e2e_xwayland_display || e2e_abort "sway starts Xwayland"
        E2E_USER_ENV+=(DISPLAY="$(e2e_xwayland_display)")
    fi
}
