#!/usr/bin/env bash
# Installs what building and running the gauge needs and is missing (and nothing for the tests:
# scripts/test.sh installs those), builds the gauge alone (the build preset "gauge": the
# executable, the libraries it links, its assets and what its install carries, in build/; not the
# tests, benchmarks or tools, which scripts/build.sh adds to the same folder), and starts it on
# this desktop. Without a desktop session the gauge says so and exits with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --gauge
cmake --preset default >/dev/null
cmake --build --preset gauge
exec build/app/net-vantrel
