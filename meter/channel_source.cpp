/*
 * Takes ownership of the channel it is given and yields no counters: startRead() does nothing and
 * parseReply() returns nullopt for any reply.
 */
#include "channel_source.h"

// Placeholder until the reader lands.
ChannelSource::ChannelSource(std::unique_ptr<StatsChannel> channel, QObject *parent)
    : CounterSource(parent)
    , m_channel(std::move(channel))
{
}

ChannelSource::~ChannelSource() = default;

void ChannelSource::startRead() {}

std::optional<CounterPair> ChannelSource::parseReply(const QVariant &)
{
    return std::nullopt;
}

QString StatsChannel::channelName()
{
    return {};
}
