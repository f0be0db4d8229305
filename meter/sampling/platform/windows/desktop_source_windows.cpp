/*
 * Windows counters come from PowerShell child processes, whose read deadlines run on SteadyClock.
 */
#include "powershell_source.h"
#include "source_factory.h"

std::unique_ptr<CounterSource> createDesktopSource()
{
    return std::make_unique<PowerShellSource>(SteadyClock::instance());
}
