#pragma once
// Talks to the service manager that started the monitor (systemd with Type=notify): ready as soon
// as the monitor runs (its loop turning, every attachment up), whether or not the UPS answers,
// since a missing port is retried at every poll, not fixed by a restart; the link's state in
// STATUS=; and a watchdog beat at each refresh and query, so a monitor whose event loop stopped
// turning is restarted instead of showing a stale "normal".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrin {

class MonitorDriver;
class Options;

// The decisions, free of the manager's library so tests drive them directly.
class ServiceNotices {
public:
    using Send = std::function<void(const std::string& state)>;

    // watchdogUsec 0: the manager runs no watchdog. `source` names the UPS as the operator
    // knows it (a serial device, ups@host).
    ServiceNotices(uint64_t watchdogUsec, Send send, std::string source = {})
        : watchdogUsec_(watchdogUsec), send_(std::move(send)), source_(std::move(source))
    {
    }

    // The loop turns and every attachment is up.
    void Running();
    void Queried();
    // The refresh runs on the same event loop whether or not the port is open: a UPS cable
    // pulled out must not read as a hung monitor and get it killed and restarted over and over.
    void Refreshed();
    // The link opened, failed or was lost, in the words the log uses.
    void LinkNotice(const std::string& message);
    // After a receive event: whether the last reply was good, and whether the UPS's state is
    // known at all (a silent UPS is declared lost after a few polls).
    void Heard(bool commOk, bool stateKnown);

    // Why the watchdog is too short for the poll period, or empty: fewer than three polls
    // inside it and one slow open of a port gets a healthy monitor killed.
    std::string WatchdogWarning(int pollMs) const;

    // A line that is not the link's own, a room's summary of its UPSes' lines.
    void Show(const std::string& text);

private:
    void Status(const std::string& text);

    uint64_t watchdogUsec_;
    Send send_;
    std::string source_;
    bool ready_ = false;
    std::string status_ = "starting";
    // A query went out since the link last changed: silence is then the UPS's, not the port's.
    bool queriedSinceLinkNotice_ = false;
};

// The one STATUS= line of a room: `systemctl status` shows a single line, so it counts the UPSes
// that communicate and names those that do not, each with its own UPS's words.
class RoomStatusLine {
public:
    explicit RoomStatusLine(std::vector<std::string> names);
    // UPS `index` now says `text` (a line ServiceNotices would send for it alone); the room's line.
    std::string Set(size_t index, const std::string& text);
    std::string Line() const;

    // Past this many, the rest are counted, not named: the line must stay readable for 64 UPSes.
    static constexpr size_t kNamed = 3;

private:
    std::vector<std::string> names_;
    std::vector<std::string> texts_;
};

// The "systemd" attachment: nothing happens unless a manager asked for notices.
bool AttachServiceNotify(MonitorDriver& driver, const Options& options);
// A room's: one readiness, one watchdog (the process's: one event loop turns every UPS's timers)
// and one STATUS= line for every UPS.
bool AttachServiceNotifyOfSeveral(const std::vector<MonitorDriver*>& drivers, const Options& options);

}  // namespace kestrin
