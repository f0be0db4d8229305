#pragma once

#include "proc_net_dev_parser.h"
#include "sys_class_net.h"

#include <vector>

// Which interfaces of a read count: the host's adapters that have received a byte, so that
// nothing is counted twice (a bridge, veth, tun or VPN link carries again what an adapter
// carries); where no adapter has received a byte, every interface but loopback that has.
// counted gets one entry per line.
void chooseCountedInterfaces(const std::vector<ProcNetDev::InterfaceCounters> &lines,
                             const std::vector<SysClassNet::Kind> &kinds,
                             std::vector<bool> &counted);
