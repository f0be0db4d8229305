#!/usr/bin/env bash
# Runs a test as on a machine that has made no locale of its own: in a mount namespace of its
# own, with an empty folder over /usr/lib/locale (the archive and every compiled locale). Needs
# root for the namespace; skips (status 77) without it.
# Usage: without_system_locales.sh COMMAND [ARGS...]
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "SKIP: hiding the system's locales needs root and unshare (util-linux)"
    exit 77
fi
exec unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o ro,size=1m none /usr/lib/locale && exec "$@"' sh "$@"
