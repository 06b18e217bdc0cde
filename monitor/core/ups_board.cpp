/*
 * Keeps one UPS's shared view for the network faces. The constructor registers an observer with
 * the core: each notice republishes, and each log line goes to the journal. Publish copies the
 * core's frame and status plus the board's own flags, updates the on-battery counters, swaps the
 * snapshot and then calls every subscriber. Faces' requests are queued onto the board's thread by
 * Post and PostSchedule. Of and Make keep the board as a direct QObject child of the driver.
 */
#include "ups_board.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>

#include "monitor_driver.h"

namespace kestrin {

namespace {

// Default clock: milliseconds since the system clock's epoch.
int64_t SystemUtcMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Members initialise in declaration order, and clock_ is declared before journal_, so clock_
// already holds its fallback when journal_ is given the start time in seconds; reordering the
// members would call an empty function.
UpsBoard::UpsBoard(MonitorCore& core, UpsIdentity identity, QObject* parent, UtcClock clock)
    : QObject(parent),
      core_(core),
      identity_(std::move(identity)),
      clock_(clock ? std::move(clock) : UtcClock(SystemUtcMs)),
      journal_(clock_() / 1000),
      alive_(std::make_shared<UpsBoard*>(this))
{
    // The observers hold only a weak pointer to alive_, which dies with the board, so a notice
    // arriving after destruction finds nothing to lock and does nothing.
    const std::weak_ptr<UpsBoard*> weak = alive_;
    const auto publish = [weak] {
        if (const auto board = weak.lock())
            (*board)->Publish();
    };
    CoreListener observer;
    observer.received = publish;
    observer.refreshed = publish;
    // The notice text is ignored; a link change only republishes.
    observer.linkNotice = [publish](const std::string&) { publish(); };
    // Log lines are stamped with the board's clock, so a test clock governs the journal too.
    observer.logLine = [weak](const std::string& line) {
        if (const auto board = weak.lock())
            (*board)->journal_.Append((*board)->clock_(), line);
    };
    core_.addObserver(std::move(observer));
    // Publishes at once so Current() reflects the core from construction on.
    Publish();
}

UpsBoard& UpsBoard::Of(MonitorDriver& driver)
{
    // Returns the first direct child board; otherwise makes one with the default identity.
    if (auto* board = driver.findChild<UpsBoard*>(QString(), Qt::FindDirectChildrenOnly))
        return *board;
    return Make(driver, {});
}

UpsBoard& UpsBoard::Make(MonitorDriver& driver, UpsIdentity identity)
{
    // Deleting the old board invalidates every reference to it that Of or Make handed out earlier;
    // its core observers go inert through alive_.
    if (auto* board = driver.findChild<UpsBoard*>(QString(), Qt::FindDirectChildrenOnly))
        delete board;
    // The driver is the parent, so the driver deletes the board with itself.
    return *new UpsBoard(driver.Core(), std::move(identity), &driver);
}

void UpsBoard::Post(UpsRequest request)
{
    // The board is the call's context, so the request runs later on the board's thread, never on
    // the calling face's thread.
    QMetaObject::invokeMethod(
        this, [this, request] { Request(request); }, Qt::QueuedConnection);
}

void UpsBoard::PostSchedule(ScheduleRequest request, std::function<void(ScheduleOutcome)> reply)
{
    QMetaObject::invokeMethod(
        this,
        [this, request = std::move(request), reply = std::move(reply)] {
            // Refused unless a front end has installed a handler; an empty reply is allowed and
            // simply skipped.
            ScheduleOutcome outcome{false, "this monitor keeps no shutdown schedule"};
            if (scheduleHandler_)
                outcome = scheduleHandler_(request);
            if (reply)
                reply(std::move(outcome));
        },
        Qt::QueuedConnection);
}

void UpsBoard::SetScheduleHandler(std::function<ScheduleOutcome(const ScheduleRequest&)> handler)
{
    scheduleHandler_ = std::move(handler);
}

void UpsBoard::Request(UpsRequest request)
{
    switch (request) {
    case UpsRequest::Silence: core_.RequestSilence(); break;
    case UpsRequest::Shutdown: core_.RequestShutdown(); break;
    case UpsRequest::PowerOn: core_.RequestPowerOn(); break;
    }
}

// Each setter publishes only on a real change, so repeating a value wakes no subscriber.
void UpsBoard::SetForcedShutdown(bool on)
{
    if (forcedShutdown_ == on)
        return;
    forcedShutdown_ = on;
    Publish();
}

void UpsBoard::SetPolicyState(std::string text)
{
    if (policy_ == text)
        return;
    policy_ = std::move(text);
    Publish();
}

void UpsBoard::SetHostShutdownPending(bool pending)
{
    if (hostShutdownPending_ == pending)
        return;
    hostShutdownPending_ = pending;
    Publish();
}

void UpsBoard::Subscribe(std::function<void()> published) { subscribers_.push_back(std::move(published)); }

// Fills everything except the time stamp and the counters, which Publish adds after updating them.
UpsReadings UpsBoard::Take()
{
    const TypFrame& f = core_.Frame();
    const auto& s = f.Sample;
    UpsReadings r;
    CopyStatusFlags(core_.Status(), r);
    r.BV = s.BV;
    r.BI = s.BI;
    r.Vi = {s.Vi0, s.Vi1, s.Vi2};
    r.Vo = {s.Vo0, s.Vo1, s.Vo2};
    r.Io = {s.Io0, s.Io1, s.Io2};
    r.Fi = {s.Fi0, s.Fi1, s.Fi2};
    r.Fo = {s.Fo0, s.Fo1, s.Fo2};
    r.battAh = f.BattAh;
    r.upsKva = f.UpsKva;
    r.battCharge = f.BattCharge;
    r.present = f.Present;
    r.forcedShutdown = forcedShutdown_;
    r.identity = identity_;
    r.policy = policy_;
    r.hostShutdownPending = hostShutdownPending_;
    return r;
}

// Counter trace: a known read at 5000 ms shows input failed, so transfers becomes 1 and the start
// time is 5000. A read at 8000 ms, still on battery, adds 3.0 s. Contact is lost at 9000 ms. At
// 12000 ms contact returns, still on battery: inContact_ is false, so nothing is added and no
// transfer is counted, and the start time becomes 12000.
void UpsBoard::Publish()
{
    UpsReadings r = Take();
    const int64_t now = clock_();
    // Only a state actually read counts: before the first frame every flag reads abnormal,
    // and while the UPS is silent its last state is no news.
    const bool known = core_.StateKnown() && r.commOk;
    // readAtMs_ stays 0 until the first known read and otherwise keeps the last known read's time.
    if (known)
        readAtMs_ = now;
    if (known) {
        const bool onBattery = !r.inputOk;
        // Out of contact the time is not counted: nobody knows where the UPS was. A UPS found
        // still on battery afterwards is the same transfer.
        if (onBattery_ && inContact_)
            secondsOnBattery_ += static_cast<double>(now - onBatterySinceMs_) / 1000.0;
        else if (onBattery && !onBattery_)
            ++transfers_;
        onBattery_ = onBattery;
        onBatterySinceMs_ = now;
    }
    // Set after the counters, so the branch above sees the previous publish's contact.
    inContact_ = known;
    r.readAtMs = readAtMs_;
    r.transfersToBattery = transfers_;
    r.secondsOnBattery = secondsOnBattery_;
    // The snapshot is swapped before subscribers run, so a woken face reads this publish.
    snapshot_.Publish(r);
    for (const auto& s : subscribers_)
        s();
}

}  // namespace kestrin
