#!/usr/bin/env bash
# The Debian package end to end: Debian's own checks of it, lintian (with its informational tags:
# none of them about hardening) and appstreamcli validate, which must report no error and no
# warning; then it installs it on this machine, waiting for the package database while another
# installer holds it (this test holds it first for a few seconds), checks every file it puts in
# place, the dependencies dpkg-shlibdeps computed and the packages it recommends and suggests,
# starts the installed gauge on a private X desktop with a tray, and removes the package again,
# pass or fail. It changes the machine's installed packages, so it needs root (CI runs as root on
# a throwaway machine) and leaves alone a net-vantrel that it did not install itself.
# Usage: test_package.sh SOURCE_DIR WORK_DIR VERSION DESKTOP_ICON_SIZES
#   WORK_DIR is the package's build folder, where scripts/package.sh made it (package_deb).
#   DESKTOP_ICON_SIZES is the build's list of hicolor icon sizes ("16 24 ...").
# shellcheck disable=SC2317 # the checks' functions are called through e2e_check and e2e_wait
usage="usage: test_package.sh SOURCE_DIR WORK_DIR VERSION DESKTOP_ICON_SIZES"
source_dir=${1:?$usage}
work_dir=${2:?$usage}
version=${3:?$usage}
desktop_icon_sizes=${4:?$usage}

# The X desktop's helpers and the test's results; the gauge under test is the installed one.
# shellcheck source=SCRIPTDIR/../e2e/check.sh
source "$source_dir/tests/e2e/check.sh" /usr/bin/net-vantrel

[ "$(id -u)" -eq 0 ] || e2e_skip "installing a package needs root"
if ! command -v dpkg >/dev/null || ! command -v dpkg-query >/dev/null; then
    e2e_skip "dpkg is not installed"
fi
installed() { dpkg-query -W -f='${Status}' net-vantrel 2>/dev/null | grep -q ' installed$'; }
if dpkg-query -W net-vantrel >/dev/null 2>&1; then
    e2e_skip "net-vantrel is already on this machine; remove it (dpkg --purge net-vantrel) to run this test"
fi

share=/usr/share
app_id=com.kivozant.netvantrel
ico=$share/net-vantrel/assets/app_icon.ico
desktop_file=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml
doc=$share/doc/net-vantrel
icon_of() { echo "$share/icons/hicolor/$1x$1/apps/$app_id.png"; }
svg_icon=$share/icons/hicolor/scalable/apps/$app_id.svg

# --- the package file ----------------------------------------------------------------------

started=$SECONDS
# The Debian revision is the changelog's.
deb_version=$(dpkg-parsechangelog -l "$source_dir/packaging/linux/changelog.Debian" -S Version)
deb=$work_dir/net-vantrel_${deb_version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || e2e_abort "the package is built" "no $deb"
e2e_check "the changelog's latest entry is for $version (it is $deb_version)" \
    test "${deb_version%-*}" = "$version"

# --- Debian's checks -----------------------------------------------------------------------

# checked_by WHAT OUTPUT: shows a checker's output; one result, failed by any error or warning.
checked_by()
{
    local bad
    e2e_log "$1:"
    printf '%s\n' "$2" | sed 's/^/    /'
    bad=$(grep -E '^(E|W): ' <<<"$2" | tr '\n' ' ')
    e2e_check "$1 reports no error and no warning${bad:+ ($bad)}" test -z "$bad"
}
lintian_out=$(lintian -I "$deb" 2>&1)
checked_by "lintian -I $(basename "$deb")" "$lintian_out"
# Built with Debian's flags: fortified functions, the stack protector, full RELRO (BIND_NOW).
# lintian also gives hardening-no-fortify-functions where every call it counts (read, poll) is
# proven safe at compile time, though the program is fortified: the check of the program itself
# below tells the two apart.
hardening=$(grep -E '^[EWI]: .* hardening-' <<<"$lintian_out" | sed 's/^.*: \(hardening-[^ ]*\).*/\1/' |
    tr '\n' ' ')
e2e_check "lintian -I finds the gauge built with Debian's hardening${hardening:+ (not: $hardening)}" \
    test -z "$hardening"

unpacked=$work_dir/unpacked
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked" || e2e_abort "dpkg-deb unpacks the package"
# The same seen in the program itself, whatever lintian counts or its overrides say.
program=$unpacked/usr/bin/net-vantrel
undefined=$(readelf --dyn-syms --wide "$program" 2>/dev/null | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
checked=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$undefined" | tr '\n' ' ')
e2e_check "the program calls fortified functions (${checked:-none})" test -n "$checked"
e2e_check "and has the stack protector" grep -qx __stack_chk_fail <<<"$undefined"
full_relro()
{
    readelf --dynamic --wide "$program" 2>/dev/null | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' &&
        readelf --program-headers --wide "$program" 2>/dev/null | grep -q GNU_RELRO
}
e2e_check "and binds every symbol at start (BIND_NOW) under RELRO" full_relro

appstream=$(appstreamcli validate --no-net "$unpacked$metainfo" 2>&1)
e2e_check "appstreamcli validate accepts $metainfo" test $? = 0
checked_by "appstreamcli validate --no-net" "$appstream"
# metainfo_value PATH [ATTRIBUTE]: the text, or an attribute, of the metainfo's first element at PATH.
metainfo_value()
{
    python3 -c 'import sys, xml.etree.ElementTree as ET
e = ET.parse(sys.argv[1]).getroot().find(sys.argv[2])
print(e.get(sys.argv[3]) if len(sys.argv) > 3 else e.text)' "$unpacked$metainfo" "$@" 2>/dev/null
}
e2e_check "its component id is the desktop entry's name, which it launches" \
    test "$(metainfo_value id)|$(metainfo_value launchable)" = "$app_id|$app_id.desktop"
e2e_check "its release is $version" test "$(metainfo_value releases/release version)" = "$version"
e2e_check "it provides the binary net-vantrel" test "$(metainfo_value provides/binary)" = net-vantrel

# The copyright file: machine-readable, all files under LICENSE's terms and copyright line.
copyright=$unpacked$doc/copyright
field() { sed -n "s/^$1: //p" "$copyright"; }
licence_text() { sed -n '/^Permission/,$p' "$source_dir/LICENSE"; }
# The text of the stand-alone License paragraph, the file's last, its continuation lines undone.
copyright_text()
{
    awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
        "$copyright" | sed -e 's/^ //' -e 's/^\.$//'
}
e2e_check "the copyright file is in the machine-readable format" \
    test "$(field Format)" = https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
e2e_check "all files under the Expat (MIT) licence" test "$(field Files)|$(field License | sort -u)" = "*|Expat"
e2e_check "its licence text is LICENSE's" test "$(copyright_text)" = "$(licence_text)"
e2e_check "its copyright line is LICENSE's" \
    test "$(field Copyright)" = "$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")"

# The icon sizes are listed once, in the build: the hicolor ones come from it (see the usage),
# the icon file's are those of the repository's assets/app_icon.ico, which the package installs.
read -r -a sizes <<<"$desktop_icon_sizes"
read -r -a ico_sizes <<<"$(identify -format '%w ' "$source_dir/assets/app_icon.ico" 2>/dev/null)"
[ "${#sizes[@]}" -gt 0 ] || e2e_abort "the build names the desktop's icon sizes"
[ "${#ico_sizes[@]}" -gt 0 ] || e2e_abort "identify reads the sizes of assets/app_icon.ico"
e2e_log "hicolor icon sizes ${sizes[*]}; the icon file's ${ico_sizes[*]}"

# --- install -------------------------------------------------------------------------------

# dpkg_waiting ARGS...: dpkg ARGS once no other installer holds the package database, waiting
# for it as apt does (dpkg alone fails at once). Through apt-get's own lock handling: it takes the
# frontend lock, waiting up to 15 minutes, and runs dpkg under it.
dpkg_waiting()
{
    local -a command
    case $1 in
    -i) command=(install --no-install-recommends -y "$(realpath "$2")") ;;
    --purge) command=(purge -y "$2") ;;
    *) return 2 ;;
    esac
    DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=900 "${command[@]}"
}
remove_package()
{
    trap - EXIT
    dpkg-query -W net-vantrel >/dev/null 2>&1 || return 0
    e2e_log "removing the package"
    dpkg_waiting --purge net-vantrel >/dev/null 2>&1 || e2e_log "removing net-vantrel failed"
}
# The package goes, whatever happens after it is installed.
trap remove_package EXIT
trap 'exit 143' INT TERM

# Another installer (unattended-upgrades, PackageKit, apt) may hold the package database for a
# while; the install waits for it, as apt does, instead of failing. One holds it here first:
# dpkg's own lock, taken as dpkg and apt take it (fcntl), for a few seconds.
held=$work_dir/lock-held
rm -f "$held"
python3 -c 'import fcntl, os, sys, time
fd = os.open("/var/lib/dpkg/lock-frontend", os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[1], "w").close()
time.sleep(5)' "$held" &
holder=$!
if ! e2e_wait 600 "the package database's lock, for this test to hold it" test -e "$held"; then
    kill "$holder" 2>/dev/null
    e2e_abort "this test takes the package database's lock"
fi
dpkg_log=$(dpkg_waiting -i "$deb" 2>&1) || {
    printf '%s\n' "$dpkg_log" | sed 's/^/    /'
    e2e_abort "the package installs while another installer holds the package database a while"
}
installed_after_holder() { installed && ! kill -0 "$holder" 2>/dev/null; }
e2e_check "the package installs once the other installer lets go of the package database" \
    installed_after_holder
wait "$holder"

e2e_check "version $deb_version, section net" \
    test "$(dpkg-query -W -f='${Version} ${Section}' net-vantrel)" = "$deb_version net"
depends=$(dpkg-query -W -f='${Depends}' net-vantrel)
e2e_log "Depends: $depends"
has_depends()
{
    local lib
    for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libxcb1; do
        [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || return 1
    done
}
e2e_check "Depends lists the C, C++, Qt and xcb libraries the gauge links" has_depends
# Its single instance is a socket of its own: Qt Network and the libraries it loads stay out.
e2e_check "Depends has no Qt Network" test "${depends/libqt6network6/}" = "$depends"
# Qt's Wayland platform, for a Wayland session without XWayland: with the layer-shell plugin,
# exactly the Qt Wayland it was built against (its private headers are that version's). GNOME
# Shell's tray extension.
plugin=/usr/lib/net-vantrel/plugins/wayland-shell-integration/libvantrel_layer_shell.so
if grep -q '^VANTREL_LAYER_SHELL_PLUGIN:INTERNAL=vantrel_layer_shell$' "$work_dir/CMakeCache.txt"; then
    wayland=$(dpkg-query -W -f='${Version}' libqt6waylandclient6)
    exact="libqt6waylandclient6 (= $wayland), qt6-wayland (= $wayland)"
    e2e_check "Depends holds $exact" grep -qF "$exact" <<<"$depends"
    e2e_check "and no Recommends" test -z "$(dpkg-query -W -f='${Recommends}' net-vantrel)"
else
    e2e_log "the package was built without its layer-shell plugin"
    plugin=""
    e2e_check "Recommends: qt6-wayland" \
        test "$(dpkg-query -W -f='${Recommends}' net-vantrel)" = qt6-wayland
fi
e2e_check "Suggests: gnome-shell-extension-appindicator" \
    test "$(dpkg-query -W -f='${Suggests}' net-vantrel)" = gnome-shell-extension-appindicator

# Exactly these files, so nothing from the build (tests, benchmarks, tools) slips in.
expected=$(
    {
        echo /usr/bin/net-vantrel
        echo "$ico"
        echo "$desktop_file"
        echo "$metainfo"
        echo "$share/man/man1/net-vantrel.1.gz"
        echo "$doc/copyright"
        echo "$doc/changelog.Debian.gz"
        echo "$share/lintian/overrides/net-vantrel"
        for s in "${sizes[@]}"; do icon_of "$s"; done
        echo "$svg_icon"
        [ -z "$plugin" ] || echo "$plugin"
    } | sort
)
have=$(dpkg -L net-vantrel | while read -r f; do [ -f "$f" ] && echo "$f"; done | sort)
if [ "$have" = "$expected" ]; then
    e2e_pass "the package holds exactly the gauge, its icon file, the desktop and AppStream entries, ${#sizes[@]} icons and a scalable one, the manual page, the copyright, the changelog and lintian's overrides"
else
    e2e_fail "the package holds exactly the expected files" \
        "$(diff <(echo "$expected") <(echo "$have") | grep '^[<>]' | tr '\n' ' ')"
fi

e2e_check "/usr/bin/net-vantrel is an executable ELF file" \
    bash -c 'test -x /usr/bin/net-vantrel && head -c 4 /usr/bin/net-vantrel | grep -q ELF'

# --- the icons -----------------------------------------------------------------------------

e2e_check "the icon file is the repository's assets/app_icon.ico" cmp -s "$ico" "$source_dir/assets/app_icon.ico"
e2e_check "the icon file carries ${ico_sizes[*]}" \
    test "$(identify -format '%w ' "$ico" 2>/dev/null)" = "${ico_sizes[*]} "

# differing_pixels A B: the number of pixels that differ, colour and alpha both, by more than
# one level in a channel: Qt's raster engine rounds an edge pixel one level apart on processors
# with other vector units than the one that drew the icon file.
differing_pixels() { compare -metric AE -fuzz 1% "$1" "$2" null: 2>&1; }
# rmse A B: the root-mean-square difference, 0 to 1.
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\))/\1/p'; }
largest="${ico}[$((${#ico_sizes[@]} - 1))]"
for s in "${sizes[@]}"; do
    png=$(icon_of "$s")
    e2e_check "hicolor ${s}x$s is a $s x $s PNG" \
        test "$(identify -format '%m %w %h' "$png" 2>/dev/null)" = "PNG $s $s"
    frame=-1
    for i in "${!ico_sizes[@]}"; do [ "${ico_sizes[i]}" = "$s" ] && frame=$i; done
    if [ "$frame" -ge 0 ]; then
        diff_px=$(differing_pixels "${ico}[$frame]" "$png")
        e2e_check "hicolor ${s}x$s matches the icon file's $s x $s image pixel for pixel" \
            test "$diff_px" = 0
    else
        # Not in the icon file: compare with its largest image scaled down. The same drawing
        # differs by about 0.02, a mirrored one by 0.3.
        convert "$largest" -resize "${s}x$s" "$work_dir/scaled.png"
        d=$(rmse "$work_dir/scaled.png" "$png")
        e2e_check "hicolor ${s}x$s is the icon file's drawing (RMSE $d)" \
            awk -v d="$d" 'BEGIN { exit !(d != "" && d < 0.05) }'
    fi
done

# The scalable icon: well-formed SVG of the same drawing, rendered by librsvg as desktops do.
e2e_check "$svg_icon is well-formed XML" xmllint --noout "$svg_icon"
e2e_check "its root is an SVG element" \
    test "$(xmllint --xpath 'local-name(/*)' "$svg_icon" 2>/dev/null)" = svg
largest_size=${sizes[$((${#sizes[@]} - 1))]}
if rsvg-convert -w "$largest_size" -h "$largest_size" -o "$work_dir/svg.png" "$svg_icon"; then
    d=$(rmse "$work_dir/svg.png" "$(icon_of "$largest_size")")
    e2e_check "the SVG drawn at $largest_size x $largest_size is the PNG's drawing (RMSE $d)" \
        awk -v d="$d" 'BEGIN { exit !(d != "" && d < 0.05) }'
else
    e2e_fail "rsvg-convert draws the SVG"
fi

# --- the desktop entry ---------------------------------------------------------------------

entry() { sed -n "s/^$1=//p" "$desktop_file"; }
if command -v desktop-file-validate >/dev/null; then
    e2e_check "desktop-file-validate accepts the entry" desktop-file-validate "$desktop_file"
else
    e2e_log "desktop-file-validate is not installed (desktop-file-utils); checking the keys only"
fi
e2e_check "the entry starts with its group header" test "$(head -n 1 "$desktop_file")" = "[Desktop Entry]"
e2e_check "Name=Net Vantrel" test "$(entry Name)" = "Net Vantrel"
e2e_check "Type=Application" test "$(entry Type)" = Application
e2e_check "Exec=net-vantrel, found on PATH as the installed gauge" \
    test "$(entry Exec)" = net-vantrel -a "$(command -v "$(entry Exec)")" = /usr/bin/net-vantrel
e2e_check "Icon=$app_id, the application's id, a name the hicolor theme holds" \
    test "$(entry Icon)" = "$app_id" -a -f "$(icon_of 48)" -a -f "$svg_icon"
e2e_check "Categories=Network;Monitor;" test "$(entry Categories)" = "Network;Monitor;"
e2e_check "a Comment" test -n "$(entry Comment)"
e2e_check "StartupNotify=false" test "$(entry StartupNotify)" = false

# --- the installed gauge on a desktop ------------------------------------------------------

# In a subshell: the desktop's own exit trap stops its processes there, and this shell's trap
# still removes the package.
(
    E2E_PASSED=0 E2E_FAILED=0
    e2e_require trayer
    e2e_start_desktop
    e2e_start_tray
    e2e_wait 20 "the tray's panel" e2e_tray_panel || e2e_abort "trayer starts"
    xdotool mousemove 960 540
    e2e_start_app
    e2e_pass "/usr/bin/net-vantrel maps its main window"
    is_440x100() { [[ $(e2e_geometry "$E2E_WIN") == *" 440 100" ]]; }
    if e2e_wait 10 "a 440 x 100 window" is_440x100; then
        e2e_pass "the main window is 440 x 100"
    else
        e2e_fail "the main window is 440 x 100" "$(e2e_geometry "$E2E_WIN")"
    fi

    # The tray icon comes from $ico, found through ../share from /usr/bin: without it the
    # tray shows an empty square. Look for the download gauge's cyan and the upload orange.
    e2e_wait 30 "the icon to be embedded in the tray" e2e_tray_icon ||
        e2e_abort "the installed gauge's icon is embedded in the tray"
    colour_pixels() # FILE COLOUR: how many pixels are within 15% of COLOUR
    {
        convert "$1" -alpha off -fuzz 15% -fill black +opaque "$2" -fill white -opaque "$2" \
            -format '%[fx:round(mean*w*h)]' info:
    }
    icon_drawn()
    {
        local x y w h shot="$E2E_DIR/tray-icon.png"
        read -r _ x y w h <<<"$(e2e_tray_icon)" || return 1
        e2e_shot "$shot" "${w}x$h+$x+$y" || return 1
        [ "$(colour_pixels "$shot" '#00D9FF')" -ge 4 ] && [ "$(colour_pixels "$shot" '#FF6B35')" -ge 4 ]
    }
    if e2e_wait 10 "the tray icon to show both gauges" icon_drawn; then
        e2e_pass "the tray shows the installed icon"
    else
        e2e_fail "the tray shows the installed icon" "tray icon at $(e2e_tray_icon)"
    fi
    e2e_stop "$E2E_APP_PID"
    e2e_finish
)
desktop_status=$?
if [ "$desktop_status" = "$E2E_SKIP" ]; then
    e2e_fail "the desktop part ran" "a tool it needs is missing"
else
    e2e_check "the installed gauge runs on the desktop" test "$desktop_status" = 0
fi

# --- removal -------------------------------------------------------------------------------

dpkg_waiting --purge net-vantrel >/dev/null 2>&1
e2e_check "purging removes the package" bash -c '! dpkg-query -W net-vantrel >/dev/null 2>&1'
left=$(for f in $expected; do [ -e "$f" ] && echo "$f"; done)
e2e_check "no installed file is left behind${left:+ ($left)}" test -z "$left"
e2e_check "its share folder is gone" test ! -e "$share/net-vantrel"
e2e_log "ran for $((SECONDS - started)) s"
e2e_finish
