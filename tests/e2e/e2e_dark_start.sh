#!/usr/bin/env bash
# On a desktop that prefers dark, the gauge's very first frame is already dark: no light panel
# fading to dark after it is mapped.
# Usage: e2e_dark_start.sh PATH_TO_NET_VANTREL PATH_TO_FAKE_PORTAL PATH_TO_FRAME_SAMPLER
# shellcheck disable=SC2154  # e2e_spawn sets the pids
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
e2e_spawn portal_pid portal "$portal" 1
e2e_wait 10 "the portal to be ready" grep -q ready "$E2E_DIR/portal.log" ||
    e2e_abort "the fake settings portal starts"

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
e2e_finish
