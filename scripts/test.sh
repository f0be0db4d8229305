#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors (preset "test", build-test/) and runs
# every test. Then builds the tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (preset "asan", build-test-asan/) and runs them there too, but for the e2e and package tests,
# which start X servers and install packages. Then the Windows build and its tests under Wine
# (scripts/test-windows.sh), where a Qt for Windows is at hand. Fails on any test failure and on
# any sanitizer report. Ends with ctest's summary of the normal run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --desktops
build_dir=build-test
asan_dir=build-test-asan

scripts/build.sh test
normal=0
ctest --preset test 2>&1 | tee "$build_dir/ctest.log" || normal=$?

scripts/build.sh asan
# The asan test preset also sends AddressSanitizer's and LeakSanitizer's reports to files here,
# so one from a process whose exit status nobody checks still fails the run.
# UndefinedBehaviorSanitizer's stop the process.
reports=$asan_dir/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
sanitized=0
ctest --preset asan 2>&1 | tee "$asan_dir/ctest.log" || sanitized=$?
if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
        echo "==== $report"
        cat "$report"
    done
    sanitized=1
fi

# The Windows build under Wine, where a Qt for Windows is at hand; else one line on getting one.
windows=0
scripts/test-windows.sh 2>&1 | tee "$build_dir/windows.log" || windows=$?

# CI reads the closing lines: the summaries, the normal run's last, each with the tests that did
# not run and what each said it needs.
summary()
{
    local name reason
    sed -n '/tests passed, .* tests failed out of/,$p' "$1/ctest.log"
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1/ctest.log" | while read -r name; do
        reason=$(awk -v test="$name" '
            $0 ~ "^[0-9]+/[0-9]+ Testing: " test "$" { inside = 1; next }
            inside && /^Output:$/ { output = 1; next }
            output && /SKIP/ {
                sub(/^.*SKIP[^:]*: */, ""); sub(/^[^ ]*::initTestCase\(\) */, "")
                sub(/^[A-Za-z_0-9]*::/, ""); print; exit
            }
            output && /^<end of output>$/ { exit }' "$1/Testing/Temporary/LastTest.log")
        echo "Skipped $name: ${reason:-it gave no reason}"
    done
}
echo
echo "Windows build under Wine:"
if [ -f build-windows/ctest.log ]; then
    summary build-windows
else
    grep '^Windows build skipped' "$build_dir/windows.log" || true
fi
[ "$windows" -eq 0 ] || echo "Windows build or tests FAILED"
echo
echo "Under AddressSanitizer and UndefinedBehaviorSanitizer (e2e and package tests left out):"
summary "$asan_dir"
[ "$sanitized" -eq 0 ] || echo "Sanitizer run FAILED"
echo
echo "Normal build:"
summary "$build_dir"
[ "$normal" -eq 0 ] && [ "$sanitized" -eq 0 ] && [ "$windows" -eq 0 ]
