#pragma once
// Talks to the service manager that started the monitor (systemd with Type=notify): ready once
// the first status query is on the line, and a watchdog beat at each later one, so a monitor
// whose event loop stopped turning is restarted instead of showing a stale "normal".
#include <cstdint>
#include <functional>
#include <string>

namespace kestrin {

class MonitorDriver;
class Options;

// The decisions, free of the manager's library so tests drive them directly.
class ServiceNotices {
public:
    using Send = std::function<void(const std::string& state)>;

    // watchdogUsec 0: the manager runs no watchdog.
    ServiceNotices(uint64_t watchdogUsec, Send send) : watchdogUsec_(watchdogUsec), send_(std::move(send)) {}

    void Queried();
    // The refresh runs on the same event loop whether or not the port is open: a UPS cable
    // pulled out must not read as a hung monitor and get it killed and restarted over and over.
    void Refreshed();
    void LinkNotice(const std::string& message);

    // Why the watchdog is too short for the poll period, or empty: fewer than three polls
    // inside it and one slow open of a port gets a healthy monitor killed.
    std::string WatchdogWarning(int pollMs) const;

private:
    uint64_t watchdogUsec_;
    Send send_;
    bool ready_ = false;
};

// The "systemd" attachment: nothing happens unless a manager asked for notices.
bool AttachServiceNotify(MonitorDriver& driver, const Options& options);

}  // namespace kestrin
