#include "channel_source.h"
#include "source_factory.h"

// A host with no counters we know how to read: the rates stay 0.
std::unique_ptr<CounterSource> createDesktopSource()
{
    return std::make_unique<ChannelSource>(std::make_unique<NullStatsChannel>());
}
