#include "snmp_agent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <future>
#include <mutex>
#include <vector>

#include "agentx_session.h"
#include "core/private_module.h"
#include "snmp_traps.h"

namespace kestrin::snmp {

namespace {

constexpr const char* kModuleName = "libkestrin_snmp_agentx.so";
using Open = AgentxSession* (*)(const char*, int, MibSource*, char*, std::size_t);

#ifdef KESTRIN_SNMP_MODULE_BUILD_DIR
constexpr const char* kBuildDir = KESTRIN_SNMP_MODULE_BUILD_DIR;
#else
constexpr const char* kBuildDir = nullptr;
#endif

// Kept for the life of the process: net-snmp's state lives in it.
Open LoadModule(std::string* error)
{
    std::string why;
    if (auto open = reinterpret_cast<Open>(PrivateModuleEntry(kModuleName, kBuildDir, "kestrin_snmp_agentx_open", &why)))
        return open;
    *error = "--snmp-agentx needs the module " + std::string(kModuleName) +
             " (the kestrin-snmp package; built with libsnmp-dev), and it " + why;
    return nullptr;
}

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

class SnmpAgent::Worker final : public MibSource {
public:
    Worker(SnmpAgentOptions options, Snapshot first, LogSink log)
        : options_(std::move(options)), latest_(std::move(first)), log_(std::move(log)), planner_(SteadyMs())
    {
    }

    void Offer(Snapshot snapshot)
    {
        std::lock_guard lock(latestMutex_);
        latest_ = std::move(snapshot);
    }

    void Run(Open open, int wakeFd, std::promise<std::string> started)
    {
        char message[512] = {};
        std::unique_ptr<AgentxSession> session(
            open(options_.socket.c_str(), options_.pingSeconds, this, message, sizeof message));
        if (!session) {
            started.set_value(message[0] ? message : "the AgentX session did not start");
            return;
        }
        session_ = session.get();
        started.set_value({});
        while (!stop_.load()) {
            Refresh();
            for (const PlannedTrap& trap : held_)
                Send(trap);
            held_.clear();
            int64_t wait = 1000;
            if (const int64_t due = planner_.NextDueMs(); due >= 0)
                wait = std::clamp<int64_t>(due - SteadyMs(), 0, wait);
            session->Step(wakeFd, static_cast<int>(wait));
            uint64_t count = 0;
            while (read(wakeFd, &count, sizeof count) > 0) {
            }
        }
        session_ = nullptr;
    }

    void Stop() { stop_.store(true); }

    const MibBinding* Get(const Oid& oid) override
    {
        Refresh();
        auto it = std::lower_bound(view_.begin(), view_.end(), oid,
                                   [](const MibBinding& b, const Oid& o) { return OidLess(b.oid, o); });
        return it != view_.end() && it->oid == oid ? &*it : nullptr;
    }

    const MibBinding* Next(const Oid& oid) override
    {
        Refresh();
        auto it = std::upper_bound(view_.begin(), view_.end(), oid,
                                   [](const Oid& o, const MibBinding& b) { return OidLess(o, b.oid); });
        return it != view_.end() ? &*it : nullptr;
    }

    bool Serves(const Oid& oid) override { return ObjectOf(oid) != nullptr; }

    void Log(const char* line) override
    {
        if (log_)
            log_(line);
    }

private:
    // Takes in a new snapshot (alarm rows, traps) and remakes the answers when anything they
    // show has changed; a walk of many requests reads one view.
    void Refresh()
    {
        const int64_t now = SteadyMs();
        std::shared_ptr<const UpsReadings> current;
        {
            std::lock_guard lock(latestMutex_);
            current = latest_;
        }
        if (!current)
            return;
        // A walk is many requests on one snapshot: the planner looks again only at a new one or
        // when something of its own is due.
        const int64_t due = planner_.NextDueMs();
        if (current != looked_ || (due >= 0 && now >= due)) {
            const uint32_t ticks = session_ ? session_->UpTicks() : 0;
            // Sent from the loop, never from inside an answer to the master.
            for (const PlannedTrap& trap : planner_.Look(*current, now, ticks))
                held_.push_back(trap);
            looked_ = current;
        }
        const int64_t seconds = planner_.SecondsOnBattery(now);
        if (current == viewOf_ && planner_.AlarmsVersion() == viewAlarms_ && seconds == viewSeconds_)
            return;
        const MibContext context{*current, planner_.Alarms(), seconds, options_.agentVersion};
        view_ = MibBindings(context);
        viewOf_ = std::move(current);
        viewAlarms_ = planner_.AlarmsVersion();
        viewSeconds_ = seconds;
    }

    void Send(const PlannedTrap& trap)
    {
        if (!session_)
            return;
        std::vector<MibBinding> objects;
        if (trap.trap == UpsTrap::OnBattery) {
            objects.push_back({UpsMib({1, 2, 2, 0}), {MibSyntax::Integer, trap.secondsOnBattery, {}, {}}});
        } else {
            objects.push_back({UpsMib({1, 6, 2, 1, 1, trap.row.id}), {MibSyntax::Integer, trap.row.id, {}, {}}});
            objects.push_back(
                {UpsMib({1, 6, 2, 1, 2, trap.row.id}), {MibSyntax::ObjectId, 0, {}, WellKnownAlarmOid(trap.row.alarm)}});
        }
        session_->SendTrap(TrapOid(trap.trap), objects);
    }

    SnmpAgentOptions options_;
    std::mutex latestMutex_;
    Snapshot latest_;
    LogSink log_;
    TrapPlanner planner_;
    AgentxSession* session_ = nullptr;
    std::vector<PlannedTrap> held_;
    std::atomic<bool> stop_{false};
    std::vector<MibBinding> view_;
    std::shared_ptr<const UpsReadings> viewOf_;
    std::shared_ptr<const UpsReadings> looked_;
    uint64_t viewAlarms_ = 0;
    int64_t viewSeconds_ = -1;
};

std::unique_ptr<SnmpAgent> SnmpAgent::Start(SnmpAgentOptions options, Snapshot first, LogSink log,
                                            std::string* error)
{
    const Open open = LoadModule(error);
    if (!open)
        return nullptr;
    std::unique_ptr<SnmpAgent> agent(new SnmpAgent);
    agent->wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (agent->wakeFd_ < 0) {
        *error = "cannot make the SNMP subagent's wake-up descriptor";
        return nullptr;
    }
    agent->worker_ = std::make_unique<Worker>(std::move(options), std::move(first), std::move(log));
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    agent->thread_ = std::thread(&Worker::Run, agent->worker_.get(), open, agent->wakeFd_, std::move(started));
    if (std::string why = result.get(); !why.empty()) {
        *error = "snmp: " + why;
        return nullptr;  // the thread has ended; the destructor joins it
    }
    return agent;
}

void SnmpAgent::Offer(Snapshot snapshot)
{
    worker_->Offer(std::move(snapshot));
    Wake();
}

void SnmpAgent::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

SnmpAgent::~SnmpAgent()
{
    if (worker_)
        worker_->Stop();
    if (wakeFd_ >= 0)
        Wake();
    if (thread_.joinable())
        thread_.join();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

}  // namespace kestrin::snmp
