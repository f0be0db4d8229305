#!/usr/bin/env bash
# Where Debian's sources cannot be had (here a mirror that refuses every connection), the build
# goes on without the layer-shell plugin: scripts/wayland-parts.sh ends with status 0 and one line
# saying why, keeps the reason so that the next configure does not wait again, and a configure of
# the gauge shows that line and builds no plugin.
# Usage: wayland_parts_offline.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=${1:?usage: wayland_parts_offline.sh SOURCE_DIR WORK_DIR}
work_dir=${2:?usage: wayland_parts_offline.sh SOURCE_DIR WORK_DIR}
failed=0
check() { if "${@:2}"; then echo "PASS: $1"; else echo "FAIL: $1"; failed=1; fi; }
command -v apt-get >/dev/null || { echo "SKIP: apt-get is missing: not a Debian system"; exit 77; }
dpkg-query -W libqt6waylandclient6 >/dev/null 2>&1 ||
    { echo "SKIP: libqt6waylandclient6 is missing (scripts/install-deps.sh --gauge)"; exit 77; }
rm -rf "$work_dir"
mkdir -p "$work_dir"
parts=$work_dir/parts
export VANTREL_DEBIAN_SOURCES=http://127.0.0.1:9/debian

said=$(bash "$source_dir/scripts/wayland-parts.sh" "$parts" 2>&1)
status=$?
printf '    %s\n' "$said"
check "it ends with status 0 ($status)" test "$status" = 0
check "its last line says why, and that the gauge builds without the plugin" \
    grep -q "^wayland-parts: Debian's source index cannot be read .*: the gauge builds without its Wayland layer-shell plugin$" <<<"$(tail -n 1 <<<"$said")"
check "the reason is kept" grep -q '^unavailable: ' "$parts/stamp"
again=$(bash "$source_dir/scripts/wayland-parts.sh" "$parts" 2>&1)
check "the next run says the same in one line, without fetching" \
    test "$again" = "$(tail -n 1 <<<"$said")"

# The gauge's configure with those parts: the one line on its error output, no plugin.
cmake -S "$source_dir" -B "$work_dir/build" -G Ninja -DVANTREL_BUILD_TESTS=OFF \
    -DVANTREL_BUILD_BENCH=OFF -DVANTREL_WAYLAND_PARTS="$parts" >"$work_dir/configure.out" \
    2>"$work_dir/configure.err"
check "the gauge configures" test $? = 0
check "its configure shows the line" grep -qF "$again" "$work_dir/configure.err"
check "no plugin is built" \
    grep -q '^VANTREL_LAYER_SHELL_PLUGIN:INTERNAL=$' "$work_dir/build/CMakeCache.txt"
exit "$failed"
