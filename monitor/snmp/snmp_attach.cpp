#include "snmp_attach.h"

#include <QObject>
#include <QPointer>

#include <cstdio>

#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "snmp_agent.h"

namespace kestrin::snmp {

namespace {

// Lives as a child of the driver: the subagent stops, and closes its session, with the monitor.
class SnmpAttachment : public QObject {
public:
    explicit SnmpAttachment(std::unique_ptr<SnmpAgent> agent) : agent_(std::move(agent)) {}
    SnmpAgent& Agent() { return *agent_; }

private:
    std::unique_ptr<SnmpAgent> agent_;
};

}  // namespace

bool AttachSnmpAgent(MonitorDriver& driver, const Options& options)
{
    if (!options.Has("--snmp-agentx"))
        return true;
    UpsBoard& board = UpsBoard::Of(driver);
    SnmpAgentOptions agentOptions;
    agentOptions.socket = options.Value("--snmp-agentx");
    agentOptions.agentVersion = "Kestrin " KESTRIN_VERSION_TEXT;
    std::string error;
    auto agent = SnmpAgent::Start(
        agentOptions, board.Current(),
        [](const std::string& line) { std::fprintf(stderr, "kestrin: snmp: %s\n", line.c_str()); }, &error);
    if (!agent) {
        std::fprintf(stderr, "kestrin: %s\n", error.c_str());
        return false;
    }
    auto* attachment = new SnmpAttachment(std::move(agent));
    attachment->setParent(&driver);
    SnmpAgent* raw = &attachment->Agent();
    // On the core's thread: only the hand-over; the alarms and traps are the subagent's work.
    QPointer<SnmpAttachment> alive(attachment);
    board.Subscribe([alive, raw, &board] {
        if (alive)
            raw->Offer(board.Current());
    });
    std::fprintf(stderr, "kestrin: snmp: UPS-MIB subagent of the AgentX master at %s\n",
                 agentOptions.socket.empty() ? "/var/agentx/master" : agentOptions.socket.c_str());
    return true;
}

}  // namespace kestrin::snmp
