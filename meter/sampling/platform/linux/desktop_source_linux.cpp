/*
 * Gives each caller its own source reading /proc/net/dev, with no parent.
 */
#include "proc_net_dev_source.h"
#include "source_factory.h"

std::unique_ptr<CounterSource> createDesktopSource()
{
    return std::make_unique<ProcNetDevSource>();
}
