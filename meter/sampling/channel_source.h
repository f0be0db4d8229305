#pragma once

#include "counter_source.h"
#include "stats_channel.h"

#include <memory>
#include <optional>

// The mobile counter source: asks the native side over the statistics channel.
class ChannelSource final : public CounterSource
{
    Q_OBJECT
public:
    explicit ChannelSource(std::unique_ptr<StatsChannel> channel, QObject *parent = nullptr);
    ~ChannelSource() override;

    void startRead() override;

    // A reply must be a list of exactly two integers; anything else is no reading.
    static std::optional<CounterPair> parseReply(const QVariant &reply);

private:
    std::unique_ptr<StatsChannel> m_channel;
};
