#pragma once
// --snmp-agentx [SOCKET]: the UPS-MIB subagent hung off a running monitor.
#include <string>
#include <vector>

#include "app/options.h"

namespace kestrin {
class MonitorDriver;
}

namespace kestrin::snmp {

// False (having said why on standard error) when the subagent was asked for and cannot run.
bool AttachSnmpAgent(MonitorDriver& driver, const Options& options);
// A room: one subagent, each UPS in the SNMPv3 context of its name, the first also in the
// default one.
bool AttachSnmpAgent(const std::vector<MonitorDriver*>& drivers, const Options& options);

}  // namespace kestrin::snmp
