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
using Open = AgentxSession* (*)(const char*, int, MibSource*, const char* const*, std::size_t, char*, std::size_t);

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
    Worker(SnmpAgentOptions options, std::vector<SnmpServedUps> served, LogSink log)
        : options_(std::move(options)), log_(std::move(log))
    {
        const int64_t now = SteadyMs();
        for (SnmpServedUps& one : served)
            ups_.push_back(std::make_unique<Ups>(std::move(one.name), std::move(one.first), now));
    }

    void Offer(std::size_t ups, Snapshot snapshot)
    {
        if (ups >= ups_.size())
            return;
        std::lock_guard lock(latestMutex_);
        ups_[ups]->latest = std::move(snapshot);
    }

    void Run(Open open, int wakeFd, std::promise<std::string> started)
    {
        char message[512] = {};
        // A monitor of one UPS registers no context: its managers see what they always saw.
        std::vector<const char*> contexts;
        if (ups_.size() > 1)
            for (const auto& one : ups_)
                contexts.push_back(one->name.c_str());
        std::unique_ptr<AgentxSession> session(open(options_.socket.c_str(), options_.pingSeconds, this,
                                                    contexts.data(), contexts.size(), message, sizeof message));
        if (!session) {
            started.set_value(message[0] ? message : "the AgentX session did not start");
            return;
        }
        session_ = session.get();
        started.set_value({});
        while (!stop_.load()) {
            int64_t wait = 1000;
            for (std::size_t i = 0; i < ups_.size(); ++i) {
                Refresh(i);
                if (const int64_t due = ups_[i]->planner.NextDueMs(); due >= 0)
                    wait = std::clamp<int64_t>(due - SteadyMs(), 0, wait);
            }
            for (const auto& [ups, trap] : held_)
                Send(ups, trap);
            held_.clear();
            session->Step(wakeFd, static_cast<int>(wait));
            uint64_t count = 0;
            while (read(wakeFd, &count, sizeof count) > 0) {
            }
        }
        session_ = nullptr;
    }

    void Stop() { stop_.store(true); }

    const MibBinding* Get(std::size_t ups, const Oid& oid) override
    {
        if (ups >= ups_.size())
            return nullptr;
        Refresh(ups);
        const std::vector<MibBinding>& view = ups_[ups]->view;
        auto it = std::lower_bound(view.begin(), view.end(), oid,
                                   [](const MibBinding& b, const Oid& o) { return OidLess(b.oid, o); });
        return it != view.end() && it->oid == oid ? &*it : nullptr;
    }

    const MibBinding* Next(std::size_t ups, const Oid& oid) override
    {
        if (ups >= ups_.size())
            return nullptr;
        Refresh(ups);
        const std::vector<MibBinding>& view = ups_[ups]->view;
        auto it = std::upper_bound(view.begin(), view.end(), oid,
                                   [](const Oid& o, const MibBinding& b) { return OidLess(o, b.oid); });
        return it != view.end() ? &*it : nullptr;
    }

    bool Serves(const Oid& oid) override { return ObjectOf(oid) != nullptr; }

    void Log(const char* line) override
    {
        if (log_)
            log_(line);
    }

private:
    // What the subagent keeps of one UPS: its own alarm rows and trap timing (so one UPS's
    // traps never hold back another's), and the answers made from its latest snapshot.
    struct Ups {
        Ups(std::string n, Snapshot first, int64_t startMs)
            : name(std::move(n)), latest(std::move(first)), planner(startMs)
        {
        }
        std::string name;
        Snapshot latest;  // under latestMutex_
        TrapPlanner planner;
        std::vector<MibBinding> view;
        Snapshot viewOf;
        Snapshot looked;
        uint64_t viewAlarms = 0;
        int64_t viewSeconds = -1;
    };

    // Takes in UPS `index`'s new snapshot (alarm rows, traps) and remakes its answers when
    // anything they show has changed; a walk of many requests reads one view.
    void Refresh(std::size_t index)
    {
        Ups& ups = *ups_[index];
        const int64_t now = SteadyMs();
        Snapshot current;
        {
            std::lock_guard lock(latestMutex_);
            current = ups.latest;
        }
        if (!current)
            return;
        // A walk is many requests on one snapshot: the planner looks again only at a new one or
        // when something of its own is due.
        const int64_t due = ups.planner.NextDueMs();
        if (current != ups.looked || (due >= 0 && now >= due)) {
            const uint32_t ticks = session_ ? session_->UpTicks() : 0;
            // Sent from the loop, never from inside an answer to the master.
            for (const PlannedTrap& trap : ups.planner.Look(*current, now, ticks))
                held_.emplace_back(index, trap);
            ups.looked = current;
        }
        const int64_t seconds = ups.planner.SecondsOnBattery(now);
        if (current == ups.viewOf && ups.planner.AlarmsVersion() == ups.viewAlarms && seconds == ups.viewSeconds)
            return;
        const MibContext context{*current, ups.planner.Alarms(), seconds, options_.agentVersion};
        ups.view = MibBindings(context);
        ups.viewOf = std::move(current);
        ups.viewAlarms = ups.planner.AlarmsVersion();
        ups.viewSeconds = seconds;
    }

    void Send(std::size_t ups, const PlannedTrap& trap)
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
        // The MIB's traps name no UPS, and a v1/v2c receiver never sees a context: with several,
        // upsIdentName follows the trap's own objects (a notification may carry more than its
        // OBJECTS), the same text as the context that serves the UPS.
        if (ups_.size() > 1)
            objects.push_back({UpsMib({1, 1, 5, 0}), {MibSyntax::OctetString, 0, ups_[ups]->name.substr(0, 63), {}}});
        session_->SendTrap(TrapOid(trap.trap), objects);
    }

    SnmpAgentOptions options_;
    std::mutex latestMutex_;
    std::vector<std::unique_ptr<Ups>> ups_;
    LogSink log_;
    AgentxSession* session_ = nullptr;
    std::vector<std::pair<std::size_t, PlannedTrap>> held_;
    std::atomic<bool> stop_{false};
};

std::unique_ptr<SnmpAgent> SnmpAgent::Start(SnmpAgentOptions options, std::vector<SnmpServedUps> ups, LogSink log,
                                            std::string* error)
{
    if (ups.empty()) {
        *error = "snmp: no UPS to serve";
        return nullptr;
    }
    const Open open = LoadModule(error);
    if (!open)
        return nullptr;
    std::unique_ptr<SnmpAgent> agent(new SnmpAgent);
    agent->wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (agent->wakeFd_ < 0) {
        *error = "cannot make the SNMP subagent's wake-up descriptor";
        return nullptr;
    }
    agent->worker_ = std::make_unique<Worker>(std::move(options), std::move(ups), std::move(log));
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    agent->thread_ = std::thread(&Worker::Run, agent->worker_.get(), open, agent->wakeFd_, std::move(started));
    if (std::string why = result.get(); !why.empty()) {
        *error = "snmp: " + why;
        return nullptr;  // the thread has ended; the destructor joins it
    }
    return agent;
}

void SnmpAgent::Offer(std::size_t ups, Snapshot snapshot)
{
    worker_->Offer(ups, std::move(snapshot));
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
