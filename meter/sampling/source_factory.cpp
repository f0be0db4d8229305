#include "source_factory.h"

#include "channel_source.h"

std::unique_ptr<CounterSource> createCounterSource(bool isDesktop)
{
    if (isDesktop)
        return createDesktopSource();
    // No native side is linked into desktop builds: the channel answers nothing.
    return std::make_unique<ChannelSource>(std::make_unique<NullStatsChannel>());
}
