#!/usr/bin/env bash
# The style check: the C++ as .clang-format has it (clang-format --dry-run --Werror) and every
# shell script clean for shellcheck (.shellcheckrc), each finding printed with its file and line.
# Skips (status 77) where either tool is missing; scripts/install-deps.sh installs both.
# Usage: style.sh SOURCE_DIR
set -uo pipefail
cd "${1:?usage: $0 SOURCE_DIR}" || exit 2
for tool in clang-format shellcheck; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "style: SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

status=0
# The project's own C++: the layers, the tests, the benchmarks, the fuzz targets and the tools.
find app meter tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
    -print0 | xargs -0 clang-format --dry-run --Werror || status=1
# Every shell script outside the build folders, a few to each shellcheck, in parallel.
find . \( -path './build*' -o -path './.*' \) -prune -o -type f -name '*.sh' -print0 |
    xargs -0 -n 4 -P "$(nproc)" shellcheck -x || status=1
[ "$status" -eq 0 ] && echo "style: the C++ is formatted and the shell scripts are clean"
exit "$status"
