#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test. Then builds the
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer and runs them there too, but
# for the e2e and package tests, which start X servers and install packages. Fails on any test
# failure and on any sanitizer report. Ends with ctest's summary of the normal run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${TEST_BUILD_DIR:-build-test}
asan_dir=${TEST_ASAN_BUILD_DIR:-build-test-asan}

BUILD_DIR=$build_dir scripts/build.sh -DVANTREL_WERROR=ON
normal=0
(cd "$build_dir" && ctest --output-on-failure --timeout 300 -j2) 2>&1 |
  tee "$build_dir/ctest.log" || normal=$?

BUILD_DIR=$asan_dir BUILD_TYPE=Debug scripts/build.sh -DVANTREL_WERROR=ON \
  -DVANTREL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# AddressSanitizer's and LeakSanitizer's reports also go to files, so one from a process whose
# exit status nobody checks still fails the run. UndefinedBehaviorSanitizer's stop the process.
reports=$PWD/$asan_dir/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
sanitized=0
(cd "$asan_dir" &&
  ASAN_OPTIONS=detect_leaks=1:log_path=$reports/asan \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure --timeout 300 -j2 -LE 'e2e|package') 2>&1 |
  tee "$asan_dir/ctest.log" || sanitized=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== $report"
    cat "$report"
  done
  sanitized=1
fi

# CI reads the closing lines: both summaries, the normal run's last.
summary() { sed -n '/tests passed, .* tests failed out of/,$p' "$1/ctest.log"; }
echo
echo "Under AddressSanitizer and UndefinedBehaviorSanitizer (e2e and package tests left out):"
summary "$asan_dir"
[ "$sanitized" -eq 0 ] || echo "Sanitizer run FAILED"
echo
echo "Normal build:"
summary "$build_dir"
[ "$normal" -eq 0 ] && [ "$sanitized" -eq 0 ]
