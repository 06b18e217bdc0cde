#pragma once
// --snmp-agentx [SOCKET]: the UPS-MIB subagent hung off a running monitor.
#include <string>

#include "app/options.h"

namespace kestrin {
class MonitorDriver;
}

namespace kestrin::snmp {

// False (having said why on standard error) when the subagent was asked for and cannot run.
bool AttachSnmpAgent(MonitorDriver& driver, const Options& options);

}  // namespace kestrin::snmp
