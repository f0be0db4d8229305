#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// The message channel to the host's native code on mobile hosts. The native side answers
// "getTrafficStats" with a list of two integers: cumulative received and sent bytes.
class StatsChannel
{
public:
    virtual ~StatsChannel() = default;

    // Invokes method with no arguments. onReply runs once, later, from the event loop, with the
    // reply; a failure (no native handler, an error) never calls it.
    virtual void invokeMethod(const QString &method,
                              std::function<void(const QVariant &)> onReply) = 0;

    // The application's identifier in reverse-domain form, then "/stats".
    static QString channelName();
};

// A channel with no native handler behind it: every call fails.
class NullStatsChannel final : public StatsChannel
{
public:
    void invokeMethod(const QString &, std::function<void(const QVariant &)>) override {}
};
