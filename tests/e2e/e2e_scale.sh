#!/usr/bin/env bash
# The gauge under QT_SCALE_FACTOR on a real X desktop: below one the window shows the panel
# drawn at one and scaled, and a factor it cannot draw at (zero, negative, not a number) is
# ignored with one line, the gauge coming up at its natural scale. The gauge runs in an empty
# network namespace of its own, so that its readouts stay at nothing.
# Usage: e2e_scale.sh PATH_TO_NET_VANTREL PATH_TO_PANEL_REFERENCE
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# The line that drops an unusable factor is what this test asks of the gauge.
e2e_expect_warning 'net-vantrel\.shell: QT_SCALE_FACTOR=.* is no scale to draw at: '
reference=${2:?the panel reference program}
e2e_require unshare compare
unshare --net true 2>/dev/null || e2e_skip "no network namespace can be made here (run as root)"
# A gauge at half scale is half as wide.
E2E_MAIN_MIN_W=150
e2e_start_desktop
xdotool mousemove 500 500

# e2e_scaled_app NAME FACTOR: the gauge at that factor, its output in NAME.log, without traffic.
scaled_app()
{
    e2e_spawn E2E_APP_PID "$1" env QT_SCALE_FACTOR="$2" unshare --net "$E2E_APP"
    E2E_WIN=""
    e2e_wait 30 "the gauge's main window to map at QT_SCALE_FACTOR=$2" e2e_app_mapped &&
        e2e_alive "$E2E_APP_PID" && E2E_WIN=$(e2e_main_window_now)
    [ -n "$E2E_WIN" ]
}

# --- below one -----------------------------------------------------------------------------------

# The panel at rest drawn at one over the backdrop, and scaled.
# shellcheck disable=SC2086
QT_QPA_PLATFORM=offscreen "$reference" 0 0 light "$E2E_BACKDROP" "$E2E_DIR/reference.png" \
    >/dev/null || e2e_abort "the panel reference is drawn"
read -r rw rh <<<"$(identify -format '%w %h' "$E2E_DIR/reference.png")"

for factor in 0.5 0.75; do
    if ! scaled_app "app-$factor" "$factor"; then
        e2e_fail "the gauge maps its window at QT_SCALE_FACTOR=$factor"
        e2e_stop "$E2E_APP_PID"
        continue
    fi
    want_w=$(awk -v f="$factor" 'BEGIN { printf "%d", 440 * f + 0.5 }')
    want_h=$(awk -v f="$factor" 'BEGIN { printf "%d", 100 * f + 0.5 }')
    read -r wx wy ww wh <<<"$(e2e_geometry "$E2E_WIN")"
    e2e_check "the window is ${want_w} x ${want_h} at $factor (${ww} x ${wh})" \
        test "$ww $wh" = "$want_w $want_h"
    sw=$(awk -v f="$factor" -v w="$rw" 'BEGIN { printf "%d", w * f + 0.5 }')
    sh=$(awk -v f="$factor" -v h="$rh" 'BEGIN { printf "%d", h * f + 0.5 }')
    convert "$E2E_DIR/reference.png" -filter box -resize "${sw}x${sh}!" \
        "$E2E_DIR/reference-$factor.png"
    # The screen against the scaled reference, once the dots have faded in: the root mean
    # square of the difference, 0 to 1. Text drawn small is hinted otherwise than text drawn
    # large and scaled, the more so at 0.75 than at 0.5; a panel drawn at the wrong size
    # differs several times as much.
    shot="$E2E_DIR/shot-$factor.png"
    difference=""
    matches()
    {
        e2e_shot "$shot" "${sw}x${sh}+$wx+$wy" || return 1
        difference=$(compare -metric RMSE "$shot" "$E2E_DIR/reference-$factor.png" null: 2>&1 |
            sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
        [ -n "$difference" ] && awk -v d="$difference" 'BEGIN { exit !(d < 0.12) }'
    }
    if e2e_wait 10 "the panel at $factor to match the reference" matches; then
        e2e_pass "the panel at $factor is the panel at 1 scaled (difference $difference)"
    else
        e2e_fail "the panel at $factor is the panel at 1 scaled" "difference ${difference:-none}"
    fi
    e2e_check "the shape at $factor is the scaled panel ($(e2e_shape_size "$E2E_WIN") ~ $sw $sh)" \
        e2e_near "$(e2e_shape_size "$E2E_WIN")" "$sw $sh" 1
    e2e_stop "$E2E_APP_PID"
done

# --- factors that cannot draw --------------------------------------------------------------------

for factor in 0 -1 -2 nan abc; do
    log="$E2E_DIR/app-$factor.log"
    if scaled_app "app-$factor" "$factor"; then
        geometry=$(e2e_geometry "$E2E_WIN")
        e2e_check "at QT_SCALE_FACTOR=$factor the window is at its natural scale ($geometry)" \
            test "$(cut -d' ' -f3-4 <<<"$geometry")" = "440 100"
        e2e_check "the gauge still runs at QT_SCALE_FACTOR=$factor" e2e_alive "$E2E_APP_PID"
    else
        e2e_fail "the gauge maps its window at QT_SCALE_FACTOR=$factor"
    fi
    e2e_stop "$E2E_APP_PID"
    said=$(grep -c "QT_SCALE_FACTOR=$factor .*ignored" "$log")
    e2e_check "one line says QT_SCALE_FACTOR=$factor is ignored ($(wc -l <"$log") lines: $(head -c 300 "$log" | tr '\n' '|'))" \
        test "$said" -eq 1 -a "$(wc -l <"$log")" -eq 1
done
e2e_finish
