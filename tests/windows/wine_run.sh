#!/usr/bin/env bash
# Runs a program under Wine (the command given: the emulator, the program and its arguments) and
# ends when it ends, with its status and its output.
# Usage: wine_run.sh WINE PROGRAM [ARGUMENT...]
# Wine starts a prefix's background processes (services, explorer and the like) from the first
# program that finds no Wine session running, and they inherit that program's output: they would
# keep a test's output open, and CTest waiting on it, for as long as the session lasts, which any
# other program in the prefix prolongs. So the session is made sure of first, with nowhere to
# write, and the program writes to a file that is printed when the program has ended.
set -uo pipefail
wineserver -p30 </dev/null >/dev/null 2>&1
"$1" cmd /c exit </dev/null >/dev/null 2>&1
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1
status=$?
cat "$output"
exit "$status"
