# shellcheck shell=bash
# The end-to-end tests' results, on top of the X desktop of scripts/lib/desktop.sh: each check
# passes or fails, and the test ends with a count of both and a status to match.
# Usage in a test:  source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
#   (first argument: the net-vantrel executable)

# shellcheck source=SCRIPTDIR/../../scripts/lib/desktop.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/desktop.sh" "$@"

# e2e_check WHAT COMMAND...: one result from a command's exit status.
e2e_check()
{
    local what=$1
    shift
    if "$@"; then
        e2e_pass "$what"
    else
        e2e_fail "$what"
    fi
}

# Ends the test: the closing line, and a non-zero status on any failure.
e2e_finish()
{
    [ "$E2E_FAILED" -eq 0 ] || e2e_dump_logs
    e2e_summary
    [ "$E2E_FAILED" -eq 0 ] && [ "$E2E_PASSED" -gt 0 ]
    exit $?
}
