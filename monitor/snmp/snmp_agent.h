#pragma once
// The UPS-MIB subagent: a thread of its own that talks AgentX with snmpd through the net-snmp
// module and answers from the board's snapshots only. The board's publish merely wakes it;
// alarms are compared and traps sent on its thread, so neither the poll nor the window waits.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/ups_readings.h"

namespace kestrin::snmp {

struct SnmpAgentOptions {
    std::string socket;  // empty: net-snmp's default (/var/agentx/master)
    // How often the subagent checks on the master and, when it is gone, tries it again.
    int pingSeconds = 3;
    std::string agentVersion;
};

class SnmpAgent {
public:
    using Snapshot = std::shared_ptr<const UpsReadings>;
    using LogSink = std::function<void(const std::string&)>;

    ~SnmpAgent();

    // Loads the module and starts the thread; null with a message naming what is missing.
    static std::unique_ptr<SnmpAgent> Start(SnmpAgentOptions options, Snapshot first, LogSink log,
                                            std::string* error);
    // Any thread, never waiting on the subagent: hands it the board's new snapshot. The thread
    // reads only what it was handed, so it never reaches the board, whichever goes first.
    void Offer(Snapshot snapshot);

private:
    class Worker;
    void Wake();
    SnmpAgent() = default;

    std::unique_ptr<Worker> worker_;
    std::thread thread_;
    int wakeFd_ = -1;
};

}  // namespace kestrin::snmp
