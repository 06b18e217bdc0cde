#include "service_notify.h"

#include <QTimer>

#include <cstdio>
#include <memory>

#include "core/monitor_driver.h"
#include "notify_socket.h"
#include "options.h"

namespace kestrin {

void ServiceNotices::Running()
{
    if (ready_)
        return;
    ready_ = true;
    send_("READY=1\nSTATUS=" + status_);
}

void ServiceNotices::Queried()
{
    queriedSinceLinkNotice_ = true;
    if (ready_ && watchdogUsec_ > 0)
        send_("WATCHDOG=1");
}

void ServiceNotices::Refreshed()
{
    if (watchdogUsec_ > 0)
        send_("WATCHDOG=1");
}

void ServiceNotices::Status(const std::string& text)
{
    if (text == status_)
        return;
    status_ = text;
    send_("STATUS=" + status_);
}

void ServiceNotices::LinkNotice(const std::string& message)
{
    // `systemctl status` then says why the UPS is not read, or what the line did last.
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    queriedSinceLinkNotice_ = false;
    Status(line);
}

void ServiceNotices::Heard(bool commOk, bool stateKnown)
{
    const std::string ups = source_.empty() ? "the UPS" : "the UPS on " + source_;
    if (commOk)
        Status("communicating with " + ups);
    // A port that is not open also leaves the UPS unheard; its own notice says more.
    else if (stateKnown && queriedSinceLinkNotice_)
        Status("no valid reply from " + ups);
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
    MonitorCore& core = driver.Core();
    auto notices = std::make_shared<ServiceNotices>(
        WatchdogUsec(), [socketPath](const std::string& state) { SendNotify(socketPath, state); },
        core.Source().Name());
    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    if (const std::string warning = notices->WatchdogWarning(pollMs); !warning.empty())
        std::fprintf(stderr, "kestrin: %s\n", warning.c_str());
    // The source was opened before the attachments: what it said then is the state to start from.
    if (!core.LastLinkNotice().empty())
        notices->LinkNotice(core.LastLinkNotice());
    CoreListener observer;
    observer.queried = [notices] { notices->Queried(); };
    observer.refreshed = [notices] { notices->Refreshed(); };
    observer.linkNotice = [notices](const std::string& message) { notices->LinkNotice(message); };
    observer.received = [notices, &core] {
        notices->Heard(quorvel::FromBool16(core.Status().Status.CommOk), core.StateKnown());
    };
    core.addObserver(std::move(observer));
    // Ready once the loop turns: every attachment after this one is up by then, and a failing
    // one ends the run before the loop ever starts.
    QTimer::singleShot(0, &driver, [notices] { notices->Running(); });
    return true;
}

}  // namespace kestrin
