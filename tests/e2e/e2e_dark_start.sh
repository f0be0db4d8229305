#!/usr/bin/env bash
# On a desktop that prefers dark, the gauge's very first frame is already dark: no light panel
# fading to dark after it is mapped. And the desktop's portal is followed when it restarts with
# another answer, or comes only after the gauge has started (as at login).
# Usage: e2e_dark_start.sh PATH_TO_NET_VANTREL PATH_TO_FAKE_PORTAL PATH_TO_FRAME_SAMPLER
# shellcheck disable=SC2154,SC2317  # e2e_spawn sets the pids; helpers run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
portal=${2:?the fake portal program}
sampler=${3:?the frame sampler program}
e2e_require dbus-daemon
e2e_start_desktop

# A session bus of the test's own with a settings portal on it that prefers dark.
e2e_spawn bus_pid bus dbus-daemon --session --nofork --print-address=3 3>"$E2E_DIR/bus-address"
e2e_wait 10 "the session bus" test -s "$E2E_DIR/bus-address" || e2e_abort "a session bus starts"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus-address")
export DBUS_SESSION_BUS_ADDRESS
# start_portal COLOR_SCHEME: a fake settings portal answering COLOR_SCHEME (1 dark, 2 light).
portal_starts=0
start_portal()
{
    portal_starts=$((portal_starts + 1))
    e2e_spawn portal_pid "portal$portal_starts" "$portal" "$1"
    e2e_wait 10 "the portal to be ready" grep -q ready "$E2E_DIR/portal$portal_starts.log"
}
start_portal 1 || e2e_abort "the fake settings portal starts"

# The sampler waits for the window and reads the panel's body just inside its top border from
# the moment it is mapped.
e2e_spawn sampler_pid samples "$sampler" net-vantrel 100 3 1500
e2e_start_app
e2e_wait_exit "$sampler_pid" 30 || e2e_abort "the sampler ends"
[ "$E2E_EXIT_STATUS" -eq 0 ] || e2e_abort "the sampler finds the window"

# Premultiplied samples: the light body is white at 204, the dark one (10, 14, 26) at 230;
# nothing painted yet is fully transparent.
light=$(awk 'NF == 5 && $5 > 100 && $2 > 150' "$E2E_DIR/samples.log" | head -n 1)
dark=$(awk 'NF == 5 && $5 > 200 && $2 < 40' "$E2E_DIR/samples.log" | head -n 1)
samples=$(grep -c '^[0-9]' "$E2E_DIR/samples.log")
if [ -z "$light" ]; then
    e2e_pass "no light frame from the moment the window is mapped ($samples distinct samples)"
else
    e2e_fail "no light frame from the moment the window is mapped" \
        "ms r g b a: $light; all: $(tr '\n' ';' <"$E2E_DIR/samples.log")"
fi
e2e_check "the panel is dark (first dark sample: ${dark:-none})" [ -n "$dark" ]

# --- a portal that restarts, or comes late ---------------------------------------------------

light_panel=$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")
dark_panel=$(e2e_over "10 14 26" 230 "$E2E_BACKDROP")
panel_at()
{
    local wx wy
    read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
    e2e_near "$(e2e_root_pixel $((wx + 8)) $((wy + 17)))" "$1" 2
}
# panel_turns WHAT LIGHT_OR_DARK: one result, once the panel has that colour.
panel_turns()
{
    local want=$light_panel
    [ "$2" = dark ] && want=$dark_panel
    e2e_check "$1" e2e_wait 10 "the $2 panel" panel_at "$want"
}

panel_turns "the dark panel is drawn" dark
e2e_stop "$portal_pid"
start_portal 2 || e2e_abort "the settings portal starts again"
panel_turns "a portal that restarts answering light turns the panel light" light

e2e_stop "$E2E_APP_PID"
e2e_stop "$portal_pid"
e2e_start_app
panel_turns "with no portal the panel is light" light
start_portal 1 || e2e_abort "a settings portal starts after the gauge"
panel_turns "a portal that comes after the gauge, answering dark, turns the panel dark" dark
e2e_finish
