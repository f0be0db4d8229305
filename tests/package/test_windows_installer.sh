#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine on a private X desktop in a fresh Wine
# prefix: an installer of an earlier version (made from the same files and one more, which a
# later version no longer has) installs silently; the files, the Start-menu and Startup shortcuts
# and the entry in the list of installed apps are where Windows keeps them; the gauge starts from
# its Start-menu shortcut and shows its window. The current installer then upgrades it in place
# while it runs: the running gauge is ended and comes back, the retired file goes. A user who
# turned off the start at sign-in keeps that choice across an upgrade. A gauge still starting,
# without a window yet, is ended by the installer and by the uninstaller just the same. The uninstaller, run
# silently as the entry says, ends the running gauge and removes every file, shortcut and entry of
# its own and nothing else; installed and uninstalled again, nothing is left of it.
#
# Usage: test_windows_installer.sh GAUGE BUILD_DIR VERSION
#   GAUGE: the built net-vantrel.exe; BUILD_DIR: the Windows build, which cmake --install puts in
#   the folder the installers are made from
# Environment: VANTREL_SHOTS_DIR=DIR keeps a screenshot of the installed gauge there.
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait and e2e_check
set -uo pipefail
gauge=${1:-}
build_dir=${2:-}
version=${3:-}
here=$(dirname "${BASH_SOURCE[0]}")
source_dir=$(realpath "$here/../..")
# shellcheck source=SCRIPTDIR/../e2e/check.sh
source "$here/../e2e/check.sh" "$gauge"
# shellcheck source=SCRIPTDIR/../../scripts/lib/windows.sh
source "$source_dir/scripts/lib/windows.sh"
E2E_CLASS='^net-vantrel\.exe$'
e2e_require wine wineboot wineserver makensis python3 cmake
if [ -z "$version" ] || [ ! -f "$build_dir/CMakeCache.txt" ]; then
    e2e_skip "usage: $0 GAUGE BUILD_DIR VERSION"
fi

e2e_start_desktop

# --- the installers ----------------------------------------------------------------------------

files=$E2E_DIR/files
cmake --install "$build_dir" --prefix "$files" --strip >"$E2E_DIR/install.log" 2>&1 ||
    e2e_abort "cmake --install stages the Windows build"
setup=$(nsis_make "$files" "$version" "$E2E_DIR/net-vantrel-$version-win64-setup.exe" \
    2>"$E2E_DIR/makensis.log") || e2e_abort "makensis makes the installer"
e2e_log "installer: $(stat -c %s "$setup") bytes; the files it installs: $(du -sk "$files" | cut -f1) KB"
earlier_version=0.0.1
cp -r "$files" "$E2E_DIR/earlier-files"
mkdir "$E2E_DIR/earlier-files/retired"
echo "a plugin of an earlier version" >"$E2E_DIR/earlier-files/retired/old-plugin.dll"
# Quickly compressed: only what it installs matters here.
earlier_setup=$(nsis_make "$E2E_DIR/earlier-files" "$earlier_version" \
    "$E2E_DIR/net-vantrel-$earlier_version-win64-setup.exe" '-XSetCompressor /FINAL zlib' \
    2>>"$E2E_DIR/makensis.log") ||
    e2e_abort "makensis makes the earlier version's installer"

# --- a fresh Wine prefix of the test's own -----------------------------------------------------

# Set first: the exit trap ends this prefix's Wine session, and no other.
export WINEPREFIX="$E2E_DIR/prefix"
wine_cleanup()
{
    wineserver -k >/dev/null 2>&1
    e2e_cleanup
}
trap wine_cleanup EXIT
wine_session "$WINEPREFIX" "$E2E_DIR/wine.log" || e2e_abort "a Wine prefix is made"

user_dir=$WINEPREFIX/drive_c/users/$(id -un)
install_dir="$user_dir/AppData/Local/Programs/Net Vantrel"
win_install_dir="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Net Vantrel"
programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
# Windows spells it StartUp; match it in any case.
startup_dir() { find "$programs" -maxdepth 1 -type d -iname startup | head -n 1; }
start_menu_link="$programs/Net Vantrel.lnk"
startup_link() { echo "$(startup_dir)/Net Vantrel.lnk"; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
entry_key="$uninstall_key\\Net Vantrel"

# Every file and folder of the prefix's drive C but for Windows' own and the temporary files.
snapshot()
{
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path "./users/*/Temp" -prune \
        -o -print | sort)
}
# entry_value NAME: the uninstall entry's value NAME, as reg query prints it.
entry_value()
{
    wine reg query "$entry_key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
entries() { wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*Net Vantrel'; }
# The gauge's processes, by the Windows path of the installed program in their command lines.
gauge_pattern=$(printf '%s' "$win_install_dir\\net-vantrel.exe" | sed 's/[\\.]/\\&/g')
gauge_pids() { pgrep -f "^$gauge_pattern" | sort; }
gauge_running() { [ -n "$(gauge_pids)" ]; }
gauge_gone() { [ -z "$(gauge_pids)" ]; }
# run_silently EXE ARGS...: a Windows program, waited for; its status.
run_silently() { wine "$@" </dev/null >>"$E2E_DIR/wine.log" 2>&1; }
# The uninstaller copies itself into a folder ~nsuN.tmp of the temporary folder, starts that copy
# and returns: done once the copy has ended, the entry, its last step, gone.
uninstaller_done() { ! pgrep -f '~nsu[0-9A-F]*\.tmp' >/dev/null && [ "$(entries)" = 0 ]; }
uninstall_quietly()
{
    local command
    command=$(entry_value QuietUninstallString)
    [ "$command" = "\"$win_install_dir\\uninstall.exe\" /S" ] || return 1
    run_silently "$win_install_dir\\uninstall.exe" /S &&
        e2e_wait 60 "the uninstaller to finish" uninstaller_done
}
# links_to LINK: the shortcut starts the installed gauge.
links_to_gauge()
{
    python3 - "$1" "$win_install_dir\\net-vantrel.exe" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
target = sys.argv[2]
sys.exit(0 if data[:4] == b"\x4c\x00\x00\x00" and (target.encode("utf-16-le") in data or target.encode() in data) else 1)
PY
}
window_440x100()
{
    local w
    w=$(e2e_main_window_now) || return 1
    [[ $(e2e_geometry "$w") == *" 440 100" ]]
}

before=$(snapshot)

# --- an earlier version, installed silently ----------------------------------------------------

started=$SECONDS
if run_silently "$earlier_setup" /S; then
    e2e_pass "the earlier version's installer /S ends with status 0 ($((SECONDS - started)) s)"
else
    e2e_abort "the earlier version's installer /S ends with status 0"
fi
created=$(comm -13 <(echo "$before") <(snapshot))
e2e_log "a silent install created:"
printf '%s\n' "$created" | sed 's/^/    /'
e2e_check "the program in %LOCALAPPDATA%\\Programs\\Net Vantrel" test -f "$install_dir/net-vantrel.exe"
missing=$(cd "$E2E_DIR/earlier-files" && find . -type f | while read -r f; do
    cmp -s "$f" "$install_dir/$f" || echo "$f"
done)
e2e_check "every file of the installer in place${missing:+ (missing or different: $missing)}" \
    test -z "$missing"
e2e_check "its uninstaller beside it" test -f "$install_dir/uninstall.exe"
e2e_check "a Start-menu shortcut to the gauge" links_to_gauge "$start_menu_link"
e2e_check "a Startup shortcut to the gauge, on by default" links_to_gauge "$(startup_link)"
e2e_check "one entry in the list of installed apps" test "$(entries)" = 1
for name in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation UninstallString \
    QuietUninstallString EstimatedSize NoModify NoRepair; do
    e2e_log "entry: $name = $(entry_value "$name")"
done
e2e_check "entry: DisplayName \"Net Vantrel\", DisplayVersion $earlier_version, Publisher" test \
    "$(entry_value DisplayName)|$(entry_value DisplayVersion)|$(entry_value Publisher)" = \
    "Net Vantrel|$earlier_version|Net Vantrel developers"
e2e_check "entry: DisplayIcon and InstallLocation name the installed folder" test \
    "$(entry_value DisplayIcon)|$(entry_value InstallLocation)" = \
    "$win_install_dir\\net-vantrel.exe,0|$win_install_dir"
e2e_check "entry: UninstallString and QuietUninstallString run its uninstaller" test \
    "$(entry_value UninstallString)|$(entry_value QuietUninstallString)" = \
    "\"$win_install_dir\\uninstall.exe\"|\"$win_install_dir\\uninstall.exe\" /S"
e2e_check "entry: NoModify and NoRepair" test \
    "$(entry_value NoModify)|$(entry_value NoRepair)" = "0x1|0x1"
estimated=$(($(entry_value EstimatedSize))) installed_kb=$(du -sk "$install_dir" | cut -f1)
e2e_check "entry: EstimatedSize $estimated KB, near the folder's $installed_kb KB" \
    test "$estimated" -ge $((installed_kb * 3 / 4)) -a "$estimated" -le $((installed_kb * 5 / 4))

# --- what the installed folder says of itself --------------------------------------------------

copyright=$(grep -m 1 '^Copyright (c) ' "$source_dir/LICENSE")
has_utf16() { python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$@"; }
carry_copyright() { has_utf16 "$install_dir/net-vantrel.exe" "$copyright" && has_utf16 "$setup" "$copyright. MIT License."; }
e2e_check "the program's and the installer's version information carry \"$copyright\"" carry_copyright
e2e_check "LICENSE.txt is the project's licence" cmp -s "$install_dir/LICENSE.txt" "$source_dir/LICENSE"
e2e_check "Qt's licence, the LGPL-3, and the GPL-3 it builds on" \
    bash -c "grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' '$install_dir/licenses/LGPL-3.txt' &&
        grep -q 'Version 3, 29 June 2007' '$install_dir/licenses/GPL-3.txt'"
unnamed=$(cd "$install_dir" && find . -iname '*.dll' ! -path ./retired/\* | sed 's#^\./##' |
    while read -r dll; do grep -qF "${dll//\//\\}" NOTICES.txt || echo "$dll"; done)
e2e_check "NOTICES.txt names every DLL shipped${unnamed:+ (not: $unnamed)}" test -z "$unnamed"
unreadable=$(sed -n 's/.*\(licenses\\[A-Za-z0-9.-]*\.txt\).*/\1/p' "$install_dir/NOTICES.txt" |
    sort -u | while read -r f; do [ -s "$install_dir/${f//\\//}" ] || echo "$f"; done)
e2e_check "every licence NOTICES.txt points at is there${unreadable:+ (not: $unreadable)}" \
    test -z "$unreadable"
e2e_check "NOTICES.txt names Qt's version and source" \
    grep -q "qtbase-everywhere-src-6.4.2.tar.xz" "$install_dir/NOTICES.txt"

# --- the gauge from the Start menu -------------------------------------------------------------

xdotool mousemove 1000 500
wine start /unix "$start_menu_link" </dev/null >>"$E2E_DIR/start.log" 2>&1
if e2e_wait 60 "the gauge's window from the Start-menu shortcut" window_440x100; then
    e2e_pass "the Start-menu shortcut starts the gauge: a window of 440 x 100"
    [ -n "${VANTREL_SHOTS_DIR:-}" ] && e2e_shot "$VANTREL_SHOTS_DIR/windows-installed.png"
else
    e2e_abort "the Start-menu shortcut starts the gauge: a window of 440 x 100"
fi
first_pids=$(gauge_pids)

# --- the current version over it, while it runs ------------------------------------------------

started=$SECONDS
e2e_check "the current installer /S over the running earlier version ends with status 0" \
    run_silently "$setup" /S
e2e_log "the upgrade took $((SECONDS - started)) s"
# ended PIDS: none of these gauge processes is left. Wine lets a process's Unix side end a moment
# after Windows saw it end.
ended() { [ -z "$(comm -12 <(echo "$1") <(gauge_pids))" ]; }
e2e_check "the running gauge was ended" e2e_wait 10 "the earlier gauge to end" ended "$first_pids"
e2e_check "and came back, the new version" e2e_wait 60 "the gauge back" window_440x100
e2e_check "the version of the entry is now $version" test "$(entry_value DisplayVersion)" = "$version"
e2e_check "still one entry" test "$(entries)" = 1
e2e_check "the earlier version's retired file and its folder are gone" test ! -e "$install_dir/retired"
e2e_check "the new program in place" cmp -s "$files/net-vantrel.exe" "$install_dir/net-vantrel.exe"
both_links() { links_to_gauge "$start_menu_link" && links_to_gauge "$(startup_link)"; }
e2e_check "both shortcuts still there" both_links

# The user turns off the start at sign-in (the shortcut goes); an upgrade keeps it off.
rm -f "$(startup_link)"
run_silently "$setup" /S || e2e_fail "installing again ends with status 0"
e2e_check "installing again keeps the start at sign-in off, as the user left it" \
    test ! -e "$(startup_link)" -a -f "$start_menu_link"
e2e_wait 60 "the gauge back" window_440x100 || e2e_fail "the gauge came back after installing again"

# --- the current version over a gauge still starting -------------------------------------------

# At sign-in an update may run while the gauge is still starting, before it has a window to be
# asked through; and a later start may be waiting to take over from the one that ends. The
# installer ends it all the same, and it comes back once.
wine taskkill /IM net-vantrel.exe </dev/null >>"$E2E_DIR/wine.log" 2>&1
e2e_wait 30 "the gauge to end before it starts again" gauge_gone || e2e_fail "taskkill ends the gauge"
# start_from_menu: starts the gauge from its Start-menu shortcut; its pids once it is a process.
start_from_menu()
{
    wine start /unix "$start_menu_link" </dev/null >>"$E2E_DIR/start.log" 2>&1
    e2e_wait 30 "the gauge's process" gauge_running >&2 && gauge_pids
}
starting_pids=$(start_from_menu)
window_then=no
window_440x100 && window_then=yes
e2e_check "the current installer /S just after the gauge was started ends with status 0" \
    run_silently "$setup" /S
e2e_log "the gauge's window had shown when the installer started: $window_then"
e2e_check "the gauge still starting was ended" e2e_wait 10 "the starting gauge to end" ended "$starting_pids"
e2e_check "and came back" e2e_wait 60 "the gauge back" window_440x100
one_gauge() { [ "$(gauge_pids | grep -c .)" = 1 ]; }
e2e_check "one gauge runs, no more" e2e_wait 30 "one gauge process" one_gauge

# --- silent uninstall, while it runs, beside others' files -------------------------------------

echo "mine" >"$install_dir/my notes.txt"
mkdir -p "$programs/Other App" && echo "theirs" >"$programs/Other App/keep.txt"
echo "another program's shortcut" >"$(startup_dir)/Other App.lnk"
started=$SECONDS
e2e_check "QuietUninstallString uninstalls while the gauge runs" uninstall_quietly
e2e_log "the uninstall took $((SECONDS - started)) s"
e2e_check "the running gauge was ended" e2e_wait 10 "the gauge to end" gauge_gone
left=$(cd "$install_dir" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')
e2e_check "of the folder only the user's file is left (${left:-nothing})" test "$left" = "./my notes.txt "
e2e_check "both shortcuts gone" test ! -e "$start_menu_link" -a ! -e "$(startup_link)"
e2e_check "the entry gone" test "$(entries)" = 0
e2e_check "others' files and shortcuts kept" \
    test -f "$programs/Other App/keep.txt" -a -f "$(startup_dir)/Other App.lnk"
rm -r "$install_dir/my notes.txt" "$programs/Other App" "$(startup_dir)/Other App.lnk"

# --- installed and uninstalled again: nothing left ---------------------------------------------

e2e_check "installing again after it" run_silently "$setup" /S
installed=$(snapshot)
# This time the gauge is still starting when the uninstaller runs.
starting_pids=$(start_from_menu)
uninstall_quietly || e2e_fail "the second uninstall"
e2e_check "the uninstaller ends the gauge still starting too" \
    e2e_wait 10 "the starting gauge to end" ended "$starting_pids"
after=$(snapshot)
removed=$(comm -23 <(echo "$installed") <(echo "$after"))
e2e_log "a silent uninstall removed:"
printf '%s\n' "$removed" | sed 's/^/    /'
# %LOCALAPPDATA%\Programs, the user's known folder for programs, may stay (empty): it is Windows'
# own, which other programs share; the installer made it as Windows would have.
left=$(comm -13 <(echo "$before") <(echo "$after") | grep -vx "./users/$(id -un)/AppData/Local/Programs" |
    tr '\n' ' ')
e2e_check "drive C holds what it held before the first install${left:+ (more: $left)}" test -z "$left"
lost=$(comm -23 <(echo "$before") <(echo "$after") | tr '\n' ' ')
e2e_check "and nothing of it went${lost:+ (gone: $lost)}" test -z "$lost"
e2e_check "no entry in the list of installed apps" test "$(entries)" = 0

e2e_finish
