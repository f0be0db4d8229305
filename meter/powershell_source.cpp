/*
 * Starting a read does nothing here, so no reading is ever emitted from it, and the helpers answer
 * with empty values, nullopt or zero whatever they are given.
 */
#include "powershell_source.h"

// Placeholder until the reader lands.
PowerShellSource::PowerShellSource(Clock &clock, QObject *parent)
    : CounterSource(parent)
    , m_clock(clock)
{
}

PowerShellSource::~PowerShellSource() = default;

void PowerShellSource::startRead() {}

QStringList PowerShellSource::arguments()
{
    return {};
}

QString PowerShellSource::findProgram()
{
    return {};
}

std::optional<CounterPair> PowerShellSource::parseAnswer(const QByteArray &)
{
    return std::nullopt;
}

int PowerShellSource::runningReads() const
{
    return 0;
}
