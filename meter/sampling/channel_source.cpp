/*
 * Asks the native side for its traffic counts over a StatsChannel and turns the reply into a
 * CounterPair. startRead only sends the request; its callback passes the reply to parseReply and
 * emits readingReady when both counts convert. Any other reply is dropped without a signal.
 */
#include "channel_source.h"

#include <QPointer>

#include <limits>

namespace {

// An integer of the reply as qint64; nullopt for any other type or a value beyond qint64.
std::optional<qint64> byteCount(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::UInt:
        return value.toUInt();
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong count = value.toULongLong();
        // Compared while still unsigned: 9223372036854775808 is one past the limit and is refused,
        // where the cast below would make it negative.
        if (count > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(count);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

ChannelSource::ChannelSource(std::unique_ptr<StatsChannel> channel, QObject *parent)
    : CounterSource(parent)
    , m_channel(std::move(channel))
{}

ChannelSource::~ChannelSource() = default;

void ChannelSource::startRead()
{
    // The native side may answer after this source is gone.
    m_channel->invokeMethod(QStringLiteral("getTrafficStats"),
                            [self = QPointer<ChannelSource>(this)](const QVariant &reply) {
                                // The QPointer turns null once the source is destroyed, so a late
                                // reply stops before touching it.
                                if (!self)
                                    return;
                                if (const auto pair = parseReply(reply))
                                    emit self->readingReady(*pair);
                            });
}

std::optional<CounterPair> ChannelSource::parseReply(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList counts = reply.toList();
    if (counts.size() != 2)
        return std::nullopt;
    // Order carries the meaning: [1500, 300] becomes received 1500, sent 300.
    const auto received = byteCount(counts.at(0));
    const auto sent = byteCount(counts.at(1));
    if (!received || !sent)
        return std::nullopt;
    return CounterPair{*received, *sent};
}

QString StatsChannel::channelName()
{
    return QStringLiteral("com.kivozant.netvantrel/stats");
}
