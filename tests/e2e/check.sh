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

# The last check of every test: the gauge printed no warning the test did not expect
# (e2e_expect_warning). Each run of it is ended first, so that what it says on its way out counts.
e2e_check_warnings()
{
    local pid
    local -a unexpected
    [ ${#E2E_GAUGE_LOGS[@]} -gt 0 ] || return 0
    for pid in "${E2E_GAUGE_PIDS[@]}"; do
        e2e_stop "$pid"
    done
    mapfile -t unexpected < <(e2e_gauge_warnings | e2e_unexpected_warnings)
    if [ ${#unexpected[@]} -eq 0 ]; then
        e2e_pass "the gauge gave no warning but those expected"
    else
        e2e_fail "the gauge gave no warning but those expected" "${#unexpected[@]} unexpected"
        printf '    %s\n' "${unexpected[@]}"
    fi
}

# Ends the test: the check of the gauge's warnings, the closing line, and a non-zero status on
# any failure.
e2e_finish()
{
    e2e_check_warnings
    [ "$E2E_FAILED" -eq 0 ] || e2e_dump_logs
    e2e_summary
    [ "$E2E_FAILED" -eq 0 ] && [ "$E2E_PASSED" -gt 0 ]
    exit $?
}
