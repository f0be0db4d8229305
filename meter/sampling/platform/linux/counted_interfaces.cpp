/*
 * Decides in two passes which interfaces count, since one used adapter anywhere rules out the
 * other kinds.
 */
#include "counted_interfaces.h"

void chooseCountedInterfaces(const std::vector<ProcNetDev::InterfaceCounters> &lines,
                             const std::vector<SysClassNet::Kind> &kinds,
                             std::vector<bool> &counted)
{
    using Kind = SysClassNet::Kind;
    bool anyAdapterUsed = false;
    // kinds must have an entry for each line.
    for (std::size_t i = 0; i < lines.size() && !anyAdapterUsed; ++i)
        anyAdapterUsed = kinds[i] == Kind::Adapter && lines[i].received > 0;
    counted.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Kind kind = kinds[i];
        // With eth0 at 500 bytes and a bridge at 500, only eth0 counts.
        const bool kindCounts = anyAdapterUsed ? kind == Kind::Adapter : kind != Kind::Loopback;
        counted[i] = kindCounts && lines[i].received > 0;
    }
}
