#pragma once
// The UPS-MIB subagent: a thread of its own that talks AgentX with snmpd through the net-snmp
// module and answers from the boards' snapshots only. A board's publish merely wakes it; alarms
// are compared and traps sent on its thread, so neither the poll nor the window waits.
// One UPS is served as the MIB has it, in the default context. Several are served one per
// SNMPv3 context named after the UPS, the first also in the default context, and each trap
// carries the UPS's upsIdentName: the MIB's traps say nothing of which UPS they are about.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ups_readings.h"

namespace kestrin::snmp {

struct SnmpAgentOptions {
    std::string socket;  // empty: net-snmp's default (/var/agentx/master)
    // How often the subagent checks on the master and, when it is gone, tries it again.
    int pingSeconds = 3;
    std::string agentVersion;
};

using SnmpSnapshot = std::shared_ptr<const UpsReadings>;

struct SnmpServedUps {
    std::string name;  // its context, when there are several
    SnmpSnapshot first;
};

class SnmpAgent {
public:
    using Snapshot = SnmpSnapshot;
    using LogSink = std::function<void(const std::string&)>;

    ~SnmpAgent();

    // Loads the module and starts the thread; null with a message naming what is missing.
    static std::unique_ptr<SnmpAgent> Start(SnmpAgentOptions options, std::vector<SnmpServedUps> ups, LogSink log,
                                            std::string* error);
    // Any thread, never waiting on the subagent: hands it UPS `ups`'s new snapshot (its index in
    // Start's list). The thread reads only what it was handed, so it never reaches the board,
    // whichever goes first.
    void Offer(std::size_t ups, Snapshot snapshot);

private:
    class Worker;
    void Wake();
    SnmpAgent() = default;

    std::unique_ptr<Worker> worker_;
    std::thread thread_;
    int wakeFd_ = -1;
};

}  // namespace kestrin::snmp
