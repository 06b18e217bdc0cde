/*
 * Starts one UPS-MIB subagent for one or more monitor drivers when --snmp-agentx is given. It
 * seeds the agent with each board's name and current snapshot, then subscribes each board so every
 * publish is handed over by that board's index. The agent is owned by a QObject parented to the
 * first driver, and later drivers' destruction also deletes it, so it stops with whichever driver
 * goes first. The function returns false only when the agent cannot start.
 */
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
    return AttachSnmpAgent(std::vector<MonitorDriver*>{&driver}, options);
}

bool AttachSnmpAgent(const std::vector<MonitorDriver*>& drivers, const Options& options)
{
    // Option absent or no drivers: nothing to attach, and that counts as success.
    if (!options.Has("--snmp-agentx") || drivers.empty())
        return true;
    std::vector<SnmpServedUps> served;
    for (MonitorDriver* driver : drivers) {
        UpsBoard& board = UpsBoard::Of(*driver);
        // Entries keep the drivers' order, so a driver's index here is the `ups` index Offer later
        // receives.
        served.push_back({board.Identity().name, board.Current()});
    }
    SnmpAgentOptions agentOptions;
    agentOptions.socket = options.Value("--snmp-agentx");
    // String-literal concatenation, so KESTRIN_VERSION_TEXT must expand to a literal.
    agentOptions.agentVersion = "Kestrin " KESTRIN_VERSION_TEXT;
    std::string error;
    auto agent = SnmpAgent::Start(
        agentOptions, std::move(served),
        [](const std::string& line) { std::fprintf(stderr, "kestrin: snmp: %s\n", line.c_str()); }, &error);
    if (!agent) {
        std::fprintf(stderr, "kestrin: %s\n", error.c_str());
        return false;
    }
    auto* attachment = new SnmpAttachment(std::move(agent));
    SnmpAgent* raw = &attachment->Agent();
    // The QPointer goes null once the attachment is deleted, so a board publishing after the agent
    // is gone skips `raw` rather than calling into freed memory.
    QPointer<SnmpAttachment> alive(attachment);
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        UpsBoard& board = UpsBoard::Of(*drivers[i]);
        // On the core's thread: only the hand-over; the alarms and traps are the subagent's work.
        board.Subscribe([alive, raw, i, &board] {
            if (alive)
                raw->Offer(i, board.Current());
        });
        // The subagent stops, and closes its session, with the first driver to go.
        if (i > 0)
            QObject::connect(drivers[i], &QObject::destroyed, attachment, [alive] { delete alive.data(); });
    }
    // Qt deletes children with their parent, which ties the agent's lifetime to the first driver.
    attachment->setParent(drivers.front());
    // Repeats SnmpAgentOptions' documented default, only for the startup message.
    const std::string master = agentOptions.socket.empty() ? "/var/agentx/master" : agentOptions.socket;
    if (drivers.size() == 1) {
        std::fprintf(stderr, "kestrin: snmp: UPS-MIB subagent of the AgentX master at %s\n", master.c_str());
    } else {
        std::string names;
        for (MonitorDriver* driver : drivers)
            names += (names.empty() ? "" : ", ") + UpsBoard::Of(*driver).Identity().name;
        std::fprintf(stderr,
                     "kestrin: snmp: UPS-MIB subagent of the AgentX master at %s, one SNMP context per UPS (%s); "
                     "the default context serves %s\n",
                     master.c_str(), names.c_str(), UpsBoard::Of(*drivers.front()).Identity().name.c_str());
    }
    return true;
}

}  // namespace kestrin::snmp
