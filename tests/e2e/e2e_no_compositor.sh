#!/usr/bin/env bash
# The gauge on an X desktop with a window manager and no compositor: nothing blends its
# translucent pixels with what lies beneath, so its window is cut to the rounded panel and its
# corners show the backdrop, not black; at scales 1, 1.25 and 2, and following a compositor that
# starts and stops while the gauge runs.
# Usage: e2e_no_compositor.sh PATH_TO_NET_VANTREL PATH_TO_SHAPE_RECTS
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
shape_rects=${2:?the shape rectangles program}
e2e_start_desktop
e2e_stop_compositor
xdotool mousemove 500 500

# shape_count: how many rectangles the window's shape has (one for a plain rectangle).
shape_count() { "$shape_rects" "$E2E_WIN" | wc -l; }
rounded() { [ "$(shape_count)" -gt 1 ]; }
rectangular() { [ "$(shape_count)" -eq 1 ]; }

# corners_show_backdrop: each corner pixel of the panel, on the screen, is the backdrop.
corner_pixels=""
corners_show_backdrop()
{
    local wx wy pw ph x y px ok=0
    read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
    read -r pw ph <<<"$(e2e_shape_size "$E2E_WIN")"
    [ -n "${pw:-}" ] || return 1
    corner_pixels=""
    for x in 0 $((pw - 1)); do
        for y in 0 $((ph - 1)); do
            px=$(e2e_root_pixel $((wx + x)) $((wy + y)))
            corner_pixels+="$x,$y: $px; "
            e2e_near "$px" "$E2E_BACKDROP" 1 || ok=1
        done
    done
    return $ok
}

for factor in 1 1.25 2; do
    e2e_spawn E2E_APP_PID "app-$factor" env QT_SCALE_FACTOR="$factor" "$E2E_APP"
    if ! e2e_wait 30 "the gauge's main window to map" e2e_app_mapped ||
        ! e2e_alive "$E2E_APP_PID"; then
        e2e_abort "the gauge maps its main window at $factor"
    fi
    E2E_WIN=$(e2e_main_window_now)
    read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
    read -r pw ph <<<"$(e2e_shape_size "$E2E_WIN")"

    if e2e_wait 10 "the corners to show the backdrop" corners_show_backdrop; then
        e2e_pass "at $factor without a compositor the panel's corners show the backdrop ($corner_pixels)"
    else
        e2e_fail "at $factor without a compositor the panel's corners show the backdrop" \
            "$corner_pixels"
    fi
    # The panel itself is there, opaque: its padding is the light panel over black.
    inside=$(e2e_root_pixel $((wx + pw / 2)) $((wy + 2 * ph / 10)))
    e2e_check "at $factor the panel is drawn inside its shape ($inside)" \
        e2e_near "$inside" "$(e2e_over "255 255 255" 204 "0 0 0")" 2
    e2e_check "at $factor the shape is the panel's size at that scale (${pw}x$ph)" \
        e2e_near "$pw $ph" "$(awk -v f="$factor" 'BEGIN { printf "%d %d", 252 * f + 0.5, 34 * f + 0.5 }')" 2

    if [ "$factor" = 1 ]; then
        # A compositor that starts blends the corners: the window is the panel's rectangle
        # again. One that stops leaves them to the shape once more.
        e2e_start_compositor
        if e2e_wait 10 "the shape to be the panel's rectangle" rectangular; then
            e2e_pass "once a compositor runs the window is the panel's rectangle again"
        else
            e2e_fail "once a compositor runs the window is the panel's rectangle again" \
                "$(shape_count) rectangles"
        fi
        e2e_stop_compositor
        if e2e_wait 10 "the shape to be rounded" rounded && corners_show_backdrop; then
            e2e_pass "once the compositor ends the corners show the backdrop again ($corner_pixels)"
        else
            e2e_fail "once the compositor ends the corners show the backdrop again" \
                "$(shape_count) rectangles; $corner_pixels"
        fi
    fi
    shot="$E2E_DIR/no-compositor-$factor.png"
    e2e_shot "$shot" "$((pw + 40))x$((ph + 40))+$((wx - 20))+$((wy - 20))"
    e2e_stop "$E2E_APP_PID"
    e2e_wait 10 "the window to go" eval '! e2e_main_window_now' || e2e_fail "the gauge ends"
done
e2e_finish
