#include "proc_net_dev_source.h"

// Placeholder until the reader lands.
ProcNetDevSource::ProcNetDevSource(QString root, QObject *parent)
    : CounterSource(parent)
    , m_root(std::move(root))
{
}

void ProcNetDevSource::startRead() {}

std::optional<std::vector<ProcNetDevSource::InterfaceCounters>> ProcNetDevSource::parse(QByteArrayView)
{
    return std::nullopt;
}

std::optional<CounterPair> ProcNetDevSource::read()
{
    return std::nullopt;
}
