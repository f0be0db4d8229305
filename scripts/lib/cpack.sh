# shellcheck shell=bash
# cpack_make BUILD_DIR GENERATOR: makes the package of a finished build with CPack and prints its
# path on standard output; CPack's own lines go to standard error. Fails when CPack does, or when
# it names no file it made.
cpack_make()
{
    local out made
    if ! out=$(cd "$1" && cpack -G "$2" 2>&1); then
        printf '%s\n' "$out" >&2
        return 1
    fi
    printf '%s\n' "$out" >&2
    made=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out")
    if [ -z "$made" ] || [ ! -f "$made" ]; then
        echo "cpack named no package it made." >&2
        return 1
    fi
    echo "$made"
}
