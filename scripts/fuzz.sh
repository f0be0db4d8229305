#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang (preset "fuzz", build-fuzz/)
# and fuzzes each for FUZZ_SECONDS (120 by default) on a copy of its seed corpus, so
# fuzz/corpus/ stays as committed. Prints executions and findings per target and fails if
# anything was found; the inputs that did it are kept in build-fuzz/findings/ and libFuzzer's
# output in build-fuzz/fuzz-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Besides the project's packages: clang, libFuzzer with the sanitizer runtimes, and
# llvm-symbolizer for readable reports.
scripts/install-deps.sh clang libclang-rt-14-dev llvm

seconds=${FUZZ_SECONDS:-120}
build_dir=build-fuzz
scripts/build.sh fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1

# target:corpus folder and dictionary name
runs=(fuzz_powershell_answer:powershell fuzz_proc_net_dev:procnetdev)
summary=()
found=0
for run in "${runs[@]}"; do
  target=${run%%:*}
  name=${run#*:}
  corpus=$work/$name
  findings=$PWD/$build_dir/findings/$target
  log=$PWD/$build_dir/fuzz-logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  cp fuzz/corpus/"$name"/* "$corpus"/
  echo "Fuzzing $target for ${seconds}s"
  status=0
  "$build_dir/fuzz/$target" "$corpus" -dict="fuzz/$name.dict" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  statistic() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  execs=$(statistic number_of_executed_units)
  rate=$(statistic average_exec_per_sec)
  rss=$(statistic peak_rss_mb)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  artifacts=$(grep -c 'Test unit written to' "$log" || true)
  if [ "$status" -ne 0 ] && [ "$artifacts" -eq 0 ]; then
    artifacts=1
  fi
  if [ "$status" -ne 0 ]; then
    found=1
    # The sanitizer's or the invariant's report, with the input that caused it.
    tail -n 60 "$log"
  fi
  inputs=$(find "$corpus" -type f | wc -l)
  summary+=("$target: ${execs:-0} executions, ${rate:-0} exec/s, coverage ${cov:-?}, corpus $inputs inputs, peak RSS ${rss:-?} MB, findings $artifacts")
done

printf '%s\n' "${summary[@]}"
if [ "$found" -ne 0 ]; then
  echo "Findings kept in $build_dir/findings/"
  exit 1
fi
