/*
 * Makes PowerShell queries the desktop's counter source, their deadlines timed by SteadyClock.
 */
#include "counter_sources.h"
#include "powershell_source.h"

std::unique_ptr<CounterSource> createDesktopSource()
{
    return std::make_unique<PowerShellSource>(SteadyClock::instance());
}
