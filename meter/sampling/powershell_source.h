#pragma once

#include "clock.h"
#include "counter_source.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Windows' adapter statistics through PowerShell's Get-NetAdapterStatistics, read as JSON.
// Each read runs one child process. A read that hangs or floods is killed with all its child
// started; it and every other failed read end without a reading, saying why only in lcSampling's
// debug lines. Whatever the child started is killed when its read ends, too.
class PowerShellSource final : public CounterSource
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 5000;
    static constexpr qint64 MaxOutputBytes = 1024 * 1024;

    explicit PowerShellSource(Clock &clock, QObject *parent = nullptr);
    // Kills every child still running, with all it started, and reaps the children.
    ~PowerShellSource() override;

    void startRead() override;

    // The exact arguments handed to powershell.
    static QStringList arguments();
    // powershell's absolute path, looked up on PATH only; empty when it is not there.
    static QString findProgram();
    // The counters in one answer of the query, with how many adapters it lists; nullopt for
    // anything but a well-formed answer.
    static std::optional<CounterPair> parseAnswer(const QByteArray &standardOutput);

    // Reads whose child has not been reaped yet.
    int runningReads() const;

private:
    struct Read;

    void checkOverflow(Read *read);
    void abandon(Read *read);
    void finish(Read *read);
    void end(Read *read);

    Clock &m_clock;
    std::vector<Read *> m_reads;
};
