/*
 * Turns a monitor core's events into service-manager notices. ServiceNotices decides what to send:
 * READY once, STATUS only when its text changes, and WATCHDOG beats. The attach functions wire it
 * to a core's observer and the notify socket. For a room, each UPS gets its own ServiceNotices
 * with no watchdog, and its STATUS lines are caught and folded by RoomStatusLine into the one line
 * a shared ServiceNotices sends. Only the first UPS's queries and refreshes beat the room's
 * watchdog, and READY goes out from a zero-delay timer once the event loop turns.
 */
#include "service_notify.h"

#include <QTimer>

#include <cstdio>
#include <algorithm>
#include <memory>

#include "core/monitor_driver.h"
#include "notify_socket.h"
#include "options.h"
#include "ups_sections.h"

namespace kestrin {

void ServiceNotices::Running()
{
    // A second call sends nothing; the status held at that moment rides along with READY=1, so the
    // manager has one from the start.
    if (ready_)
        return;
    ready_ = true;
    send_("READY=1\nSTATUS=" + status_);
}

void ServiceNotices::Queried()
{
    // Set even before READY, but unlike Refreshed the watchdog beat here waits until Running has
    // sent READY=1.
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
    // Unchanged text sends nothing, so repeated Heard calls with the same outcome send one notice,
    // not one per reply.
    if (text == status_)
        return;
    status_ = text;
    send_("STATUS=" + status_);
}

namespace {

std::string OneLine(std::string text)
{
    // Fields of a notify message are separated by newlines, so a newline inside the text would
    // start a field of its own.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

bool Communicating(const std::string& text)
{
    // A UPS counts as communicating by this prefix, the words Heard sends when the last reply was
    // good.
    return text.starts_with("communicating with ");
}

}  // namespace

void ServiceNotices::LinkNotice(const std::string& message)
{
    // `systemctl status` then says why the UPS is not read, or what the line did last.
    queriedSinceLinkNotice_ = false;
    Status(OneLine(message));
}

void ServiceNotices::Show(const std::string& text)
{
    Status(OneLine(text));
}

void ServiceNotices::Heard(bool commOk, bool stateKnown)
{
    // Example: source "/dev/ttyUSB0" gives "communicating with the UPS on /dev/ttyUSB0"; an empty
    // source gives "communicating with the UPS".
    const std::string ups = source_.empty() ? "the UPS" : "the UPS on " + source_;
    if (commOk)
        Status("communicating with " + ups);
    // A port that is not open also leaves the UPS unheard; its own notice says more.
    else if (stateKnown && queriedSinceLinkNotice_)
        Status("no valid reply from " + ups);
}

std::string ServiceNotices::WatchdogWarning(int pollMs) const
{
    // Three polls must fit inside the watchdog, computed in 64 bits. At poll-ms 2000 that is
    // 6000000 us, so WatchdogSec=5 (5000000 us) warns and WatchdogSec=6 does not. No watchdog (0)
    // never warns.
    if (watchdogUsec_ == 0 || watchdogUsec_ >= 3ull * static_cast<uint64_t>(pollMs) * 1000)
        return {};
    return "the service watchdog (" + std::to_string(watchdogUsec_ / 1000) + " ms) is shorter than three polls (" +
           std::to_string(3 * pollMs) + " ms); raise WatchdogSec= or lower poll-ms";
}

// Every UPS starts as "starting", which lacks the communicating prefix, so the first line counts
// none as good.
RoomStatusLine::RoomStatusLine(std::vector<std::string> names)
    : names_(std::move(names)), texts_(names_.size(), "starting")
{
}

std::string RoomStatusLine::Set(size_t index, const std::string& text)
{
    // An index past the list changes nothing; the current line is still returned.
    if (index < texts_.size())
        texts_[index] = OneLine(text);
    return Line();
}

std::string RoomStatusLine::Line() const
{
    const size_t total = texts_.size();
    const size_t good = static_cast<size_t>(std::count_if(texts_.begin(), texts_.end(), Communicating));
    // Example, 5 UPSes with one good: "5 UPSes, 1 communicating; A: ...; B: ...; C: ...; 1 more
    // not communicating" (5 - 1 - 3 = 1).
    std::string line = std::to_string(total) + (total == 1 ? " UPS, " : " UPSes, ");
    if (good == total)
        return line + (total == 1 ? "communicating" : "all communicating");
    line += std::to_string(good) + " communicating";
    size_t named = 0;
    for (size_t i = 0; i < total; ++i) {
        if (Communicating(texts_[i]))
            continue;
        // Checked before naming, so at most kNamed are named and the count covers the rest.
        if (named == kNamed) {
            line += "; " + std::to_string(total - good - named) + " more not communicating";
            break;
        }
        line += "; " + names_[i] + ": " + texts_[i];
        ++named;
    }
    return line;
}

bool AttachServiceNotify(MonitorDriver& driver, const Options& options)
{
    // Without a notify socket there is no manager to tell.
    const std::string socketPath = NotifySocketPath();
    // A failed first send is treated like a missing socket: nothing is attached, and true lets the
    // start go on.
    if (socketPath.empty() || !SendNotify(socketPath, "STATUS=starting"))
        return true;
    MonitorCore& core = driver.Core();
    // Shared by every observer lambda and the ready timer, so it lives as long as the last of
    // them.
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
    // The core is captured by reference and read at each receive event for the last reply's CommOk
    // and whether its state is known.
    observer.received = [notices, &core] {
        notices->Heard(quorvel::FromBool16(core.Status().Status.CommOk), core.StateKnown());
    };
    core.addObserver(std::move(observer));
    // Ready once the loop turns: every attachment after this one is up by then, and a failing
    // one ends the run before the loop ever starts.
    QTimer::singleShot(0, &driver, [notices] { notices->Running(); });
    return true;
}

bool AttachServiceNotifyOfSeveral(const std::vector<MonitorDriver*>& drivers, const Options& options)
{
    const std::string socketPath = NotifySocketPath();
    // No drivers, no socket or a failed first send: nothing to attach, and no error.
    if (drivers.empty() || socketPath.empty() || !SendNotify(socketPath, "STATUS=starting"))
        return true;
    auto listed = UpsList(options);
    const auto* ups = std::get_if<std::vector<UpsSettings>>(&listed);
    // Names and periods are matched to drivers by index, so a UPS list that cannot be built, or
    // whose length differs from the drivers', makes the attachment fail.
    if (!ups || ups->size() != drivers.size())
        return false;
    std::vector<std::string> names;
    // The longest period of any UPS is the one checked against the process's one watchdog.
    int longestPollMs = 0;
    for (const UpsSettings& u : *ups) {
        names.push_back(u.name);
        longestPollMs =
            std::max(longestPollMs, u.options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs));
    }
    // Constructed without a source; only this object is ever asked to send READY and WATCHDOG to
    // the socket.
    auto room = std::make_shared<ServiceNotices>(
        WatchdogUsec(), [socketPath](const std::string& state) { SendNotify(socketPath, state); });
    if (const std::string warning = room->WatchdogWarning(longestPollMs); !warning.empty())
        std::fprintf(stderr, "kestrin: %s\n", warning.c_str());
    auto line = std::make_shared<RoomStatusLine>(std::move(names));
    room->Show(line->Line());
    for (size_t i = 0; i < drivers.size(); ++i) {
        MonitorCore& core = drivers[i]->Core();
        // Each UPS's own decisions, as alone; only their lines reach the manager, through the room's.
        auto one = std::make_shared<ServiceNotices>(
            0,
            [room, line, i](const std::string& state) {
                if (state.starts_with("STATUS="))
                    room->Show(line->Set(i, state.substr(7)));
            },
            core.Source().Name());
        if (!core.LastLinkNotice().empty())
            one->LinkNotice(core.LastLinkNotice());
        CoreListener observer;
        observer.queried = [one] { one->Queried(); };
        observer.linkNotice = [one](const std::string& message) { one->LinkNotice(message); };
        observer.received = [one, &core] {
            one->Heard(quorvel::FromBool16(core.Status().Status.CommOk), core.StateKnown());
        };
        // Every UPS's timers turn on the one event loop: the first UPS's beats stand for it.
        if (i == 0) {
            // Replaces the handler set above: the first UPS's query updates its own state and also
            // beats the room's watchdog.
            observer.queried = [one, room] {
                one->Queried();
                room->Queried();
            };
            observer.refreshed = [room] { room->Refreshed(); };
        }
        core.addObserver(std::move(observer));
    }
    // Parented to the first driver, as the single case parents it to its driver.
    QTimer::singleShot(0, drivers.front(), [room] { room->Running(); });
    return true;
}

}  // namespace kestrin
