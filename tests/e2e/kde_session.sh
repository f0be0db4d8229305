# shellcheck shell=bash disable=SC2317,SC2154,SC2034
# KDE Plasma 5.27 started headless for an end-to-end test (kwin_wayland on its virtual backend
# with XWayland, one 1280x800 output; the activity manager, kded5 with the StatusNotifierWatcher,
# and plasmashell with its panel and system tray), in the session of the test's own, and
# kwin_eval to ask KWin. Sourced after check.sh, session.sh and sni.sh.
# (helpers run through e2e_wait; e2e_spawn sets the pids; what is set here the test reads)

e2e_require_desktop kwin_wayland Xwayland kded5 plasmashell dbus-daemon busctl setpriv xprop xmessage \
    convert python3
activities=$(find /usr/lib -path '*/libexec/kactivitymanagerd' 2>/dev/null | head -n 1)
[ -n "$activities" ] ||
    e2e_skip "kactivitymanagerd is not installed (scripts/install-deps.sh --desktops)"
e2e_session_start
# The screenshot passes KWin a file descriptor: the system's Python with its D-Bus module.
e2e_as_user python3 -c 'import dbus' 2>/dev/null ||
    e2e_skip "python3-dbus is not installed (scripts/install-deps.sh --desktops)"

# --- the desktop -----------------------------------------------------------------------------

e2e_session_bus
E2E_USER_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true
    KDE_SESSION_VERSION=5)
# kwin_wayland carries a file capability (cap_sys_resource) that some sandboxes refuse to exec
# ("Operation not permitted"); a copy carries none and runs alike.
mkdir -p "$E2E_DIR/bin"
cp /usr/bin/kwin_wayland "$E2E_DIR/bin/kwin_wayland"
# A test's own preparation of what KWin reads at start.
if declare -F kde_before_kwin >/dev/null; then kde_before_kwin; fi
e2e_spawn_user kwin_pid kwin env QT_QPA_PLATFORM=wayland-org.kde.kwin.qpa \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$E2E_DIR/bin/kwin_wayland" --virtual --xwayland \
    --width 1280 --height 800 --socket wayland-0
# On TERM KWin waits seconds for XWayland; on INT it goes at once.
# shellcheck disable=SC2004  # E2E_SIGNAL is an associative array (desktop.sh)
E2E_SIGNAL[$kwin_pid]=INT
e2e_wait 20 "KWin on the session bus" e2e_has_name org.kde.KWin || e2e_abort "kwin_wayland starts"
# KWin's XWayland takes no cookie: its display is its first argument.
e2e_wait 20 "KWin's XWayland" e2e_xwayland_display || e2e_abort "KWin starts XWayland"
E2E_USER_ENV+=(WAYLAND_DISPLAY=wayland-0 DISPLAY="$(e2e_xwayland_display)")

# plasmashell aborts without the activity manager; kded5 runs the StatusNotifierWatcher.
e2e_spawn_user activities_pid activities env QT_QPA_PLATFORM=wayland "$activities"
e2e_spawn_user kded_pid kded env QT_QPA_PLATFORM=wayland kded5
e2e_wait 20 "kded5" e2e_has_name org.kde.kded5 || e2e_abort "kded5 starts"
e2e_spawn_user plasma_pid plasmashell env QT_QPA_PLATFORM=wayland plasmashell --no-respawn
e2e_wait 40 "Plasma's tray to register as a host" e2e_sni_host_registered ||
    e2e_abort "plasmashell registers a StatusNotifierHost"
# The tray registers before the panel reserves its strip; a gauge started in between would be
# centred on the whole screen and stay there.
workarea() { e2e_as_user xprop -root _NET_WORKAREA | sed -n 's/.*= //p'; }
panel_reserved() { local a; a=$(workarea) && [ -n "$a" ] && [ "$a" != "0, 0, 1280, 800" ]; }
e2e_wait 20 "the panel's strip to leave the work area" panel_reserved ||
    e2e_abort "Plasma's panel reserves its strip" "_NET_WORKAREA: $(workarea)"
desktop_ready=$(e2e_elapsed)
desktop_memory=$(e2e_session_memory)

# kwin_eval EXPRESSION: the JSON of a JavaScript expression evaluated in a KWin script, whose
# print() lines land in KWin's log.
kwin_eval()
{
    local token id i script
    token="q$(date +%s%N)"
    script=$E2E_DIR/$token.js
    printf 'print("VANTREL %s " + JSON.stringify(%s));\nprint("VANTREL %s END");\n' \
        "$token" "$1" "$token" >"$script"
    chmod 644 "$script"
    id=$(e2e_busctl call org.kde.KWin /Scripting org.kde.kwin.Scripting loadScript ss \
        "$script" "vantrel-$token" | awk '{ print $2 }')
    [ -n "$id" ] && [ "$id" -ge 0 ] || return 1
    # KWin 5.27 exports no object per script: start runs those loaded and not yet running.
    e2e_busctl call org.kde.KWin /Scripting org.kde.kwin.Scripting start >/dev/null
    for ((i = 0; i < 50; i++)); do
        grep -q "VANTREL $token END" "$E2E_DIR/kwin.log" && break
        sleep 0.1
    done
    e2e_busctl call org.kde.KWin /Scripting org.kde.kwin.Scripting unloadScript s \
        "vantrel-$token" >/dev/null
    sed -n "s/.*VANTREL $token \(.*\)/\1/p" "$E2E_DIR/kwin.log" | grep -v '^END$'
}

