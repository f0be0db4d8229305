/*
 * Gives Linux desktop builds a ProcNetDevSource as their counter source.
 */
#include "counter_sources.h"
#include "proc_net_dev_source.h"

std::unique_ptr<CounterSource> createDesktopSource()
{
    return std::make_unique<ProcNetDevSource>();
}
