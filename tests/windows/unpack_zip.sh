#!/usr/bin/env bash
# Makes the Windows build's zip with CPack and unpacks it into a fresh folder, where the
# end-to-end test runs the gauge as a user would who unzipped it.
# Usage: unpack_zip.sh CPACK BUILD_DIR ZIP_NAME DEST
set -euo pipefail
cpack=$1 build_dir=$2 zip=$3 dest=$4
(cd "$build_dir" && "$cpack" -G ZIP >cpack.log 2>&1) || {
    cat "$build_dir/cpack.log" >&2
    exit 1
}
rm -rf "$dest"
mkdir -p "$dest"
cd "$dest"
cmake -E tar xf "$build_dir/$zip"
echo "$build_dir/$zip: $(stat -c %s "$build_dir/$zip") bytes, unpacked into $dest"
