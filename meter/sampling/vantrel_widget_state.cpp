#include "vantrel_widget_state.h"

#include "counter_source.h"

#include <algorithm>
#include <limits>

namespace {

double rateOf(qint64 bytes, qint64 elapsedMs)
{
    // process lets no elapsed time below MinIntervalMs through, so this never divides by zero:
    // 1500 bytes in 500 ms give 3000.
    const double rate = static_cast<double>(bytes) / static_cast<double>(elapsedMs) * 1000.0;
    return std::clamp(rate, 0.0, VantrelWidgetState::MaxRate);
}

double smooth(double smoothed, double rate)
{
    // A smoothed value of exactly zero takes the first rate as it is, so the gauge does not
    // crawl up from zero at start.
    if (smoothed == 0.0)
        return rate;
    // With 1000 smoothed and a new rate of 2000: 880 + 240 = 1120.
    return smoothed * VantrelWidgetState::Smoothing + rate * (1.0 - VantrelWidgetState::Smoothing);
}

} // namespace

qint64 grownBy(qint64 now, qint64 before)
{
    if (now <= before)
        return 0;
    // Subtracting a negative before could overflow; this test cannot, as it lowers the maximum.
    if (before < 0 && now > std::numeric_limits<qint64>::max() + before)
        return std::numeric_limits<qint64>::max();
    return now - before;
}

VantrelWidgetState::VantrelWidgetState(std::unique_ptr<CounterSource> source, Clock &clock,
                                       QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_clock(clock)
    , m_stopwatch(clock)
{
    connect(m_source.get(), &CounterSource::readingReady, this,
            [this](CounterPair pair) { process(pair); });
}

VantrelWidgetState::~VantrelWidgetState() = default;

void VantrelWidgetState::attach()
{
    if (m_attached)
        return;
    m_attached = true;
    m_stopwatch.start();
    startSampling();
}

void VantrelWidgetState::detach()
{
    m_attached = false;
    m_sampleTimer.reset();
}

void VantrelWidgetState::startSampling()
{
    m_sampleTimer = m_clock.startTimer(SampleIntervalMs, [this] { tick(); });
}

void VantrelWidgetState::tick()
{
    if (m_attached)
        m_source->startRead();
}

void VantrelWidgetState::process(const CounterPair &reading)
{
    const qint64 elapsed = m_stopwatch.lap(MinIntervalMs);
    if (elapsed < MinIntervalMs)
        return;

    // A sum over another number of adapters than the last would count an adapter's whole
    // history, or its loss, as traffic of this interval: it only starts anew.
    if ((m_lastReceivedBytes == 0 && m_lastSentBytes == 0) || reading.adapters != m_lastAdapters) {
        setBaseline(reading);
        return;
    }

    m_smoothedDownload =
        smooth(m_smoothedDownload, rateOf(grownBy(reading.received, m_lastReceivedBytes), elapsed));
    m_smoothedUpload =
        smooth(m_smoothedUpload, rateOf(grownBy(reading.sent, m_lastSentBytes), elapsed));

    if (m_attached) {
        m_downloadRate = m_smoothedDownload;
        m_uploadRate = m_smoothedUpload;
        emit ratesChanged(m_downloadRate, m_uploadRate);
    }

    setBaseline(reading);
}

void VantrelWidgetState::setBaseline(const CounterPair &reading)
{
    m_lastReceivedBytes = reading.received;
    m_lastSentBytes = reading.sent;
    m_lastAdapters = reading.adapters;
}
