#include "service_notify.h"

#include <cstdio>
#include <memory>

#include "core/monitor_driver.h"
#include "notify_socket.h"
#include "options.h"

namespace kestrin {

void ServiceNotices::Queried()
{
    if (!ready_) {
        ready_ = true;
        send_("READY=1\nSTATUS=polling the UPS");
        return;
    }
    if (watchdogUsec_ > 0)
        send_("WATCHDOG=1");
}

void ServiceNotices::Refreshed()
{
    if (watchdogUsec_ > 0)
        send_("WATCHDOG=1");
}

void ServiceNotices::LinkNotice(const std::string& message)
{
    // `systemctl status` then says why the monitor is not ready yet, or what the line did last.
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    send_("STATUS=" + line);
}

std::string ServiceNotices::WatchdogWarning(int pollMs) const
{
    if (watchdogUsec_ == 0 || watchdogUsec_ >= 3ull * static_cast<uint64_t>(pollMs) * 1000)
        return {};
    return "the service watchdog (" + std::to_string(watchdogUsec_ / 1000) + " ms) is shorter than three polls (" +
           std::to_string(3 * pollMs) + " ms); raise WatchdogSec= or lower poll-ms";
}

bool AttachServiceNotify(MonitorDriver& driver, const Options& options)
{
    // Without a notify socket there is no manager to tell.
    const std::string socketPath = NotifySocketPath();
    if (socketPath.empty() || !SendNotify(socketPath, "STATUS=starting"))
        return true;
    auto notices = std::make_shared<ServiceNotices>(WatchdogUsec(), [socketPath](const std::string& state) {
        SendNotify(socketPath, state);
    });
    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    if (const std::string warning = notices->WatchdogWarning(pollMs); !warning.empty())
        std::fprintf(stderr, "kestrin: %s\n", warning.c_str());
    CoreListener observer;
    observer.queried = [notices] { notices->Queried(); };
    observer.refreshed = [notices] { notices->Refreshed(); };
    observer.linkNotice = [notices](const std::string& message) { notices->LinkNotice(message); };
    driver.Core().addObserver(std::move(observer));
    return true;
}

}  // namespace kestrin
