#pragma once

#include "clock.h"
#include "counter_pair.h"

#include <QObject>

#include <memory>

class CounterSource;
class PeriodicTimer;

// The meter's sampling half: reads the counters once a second, turns their growth into
// smoothed bytes per second and publishes them while attached.
class VantrelWidgetState : public QObject
{
    Q_OBJECT
public:
    static constexpr int SampleIntervalMs = 1000;
    static constexpr qint64 MinIntervalMs = 500;
    static constexpr double MaxRate = 5368709120.0; // 5 GiB/s
    static constexpr double Smoothing = 0.88;

    VantrelWidgetState(std::unique_ptr<CounterSource> source, Clock &clock,
                       QObject *parent = nullptr);
    ~VantrelWidgetState() override;

    void attach();
    void detach();
    bool isAttached() const { return m_attached; }

    double downloadRate() const { return m_downloadRate; }
    double uploadRate() const { return m_uploadRate; }
    double smoothedDownload() const { return m_smoothedDownload; }
    CounterPair baseline() const { return {m_lastReceivedBytes, m_lastSentBytes}; }

signals:
    // The displayed rates changed; the panel repaints.
    void ratesChanged(double downloadRate, double uploadRate);

private:
    void startSampling();
    void tick();
    void process(const CounterPair &reading);
    void setBaseline(const CounterPair &reading);

    std::unique_ptr<CounterSource> m_source;
    Clock &m_clock;
    Stopwatch m_stopwatch;
    std::unique_ptr<PeriodicTimer> m_sampleTimer;
    bool m_attached = false;

    double m_downloadRate = 0.0;
    double m_uploadRate = 0.0;
    double m_smoothedDownload = 0.0;
    double m_smoothedUpload = 0.0;
    qint64 m_lastReceivedBytes = 0;
    qint64 m_lastSentBytes = 0;
    // How many adapters the last accepted reading was summed over.
    int m_lastAdapters = 0;
};
