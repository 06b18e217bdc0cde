#pragma once
// One UPS as every network face sees it (the NUT server, the HTTP face, the SNMP subagent):
// the latest readings, published whole after every change of the core, the numbered event-log
// lines, and the one queued path by which a face's request reaches the core. Faces read from
// their own threads and never touch the core; the core never waits on a face.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "event_journal.h"
#include "monitor_core.h"
#include "ups_readings.h"
#include "ups_snapshot.h"

namespace kestrin {

class MonitorDriver;

// A timed shutdown asked for by a face, in the operator's own terms: the headless front end's
// "shutdown now", "shutdown at HH:MM:SS", "shutdown after HH:MM:SS" and "shutdown cancel".
struct ScheduleRequest {
    enum class Kind { Now, At, After, Cancel };
    Kind kind = Kind::Cancel;
    std::string entry;  // "HH:MM:SS" for At and After
};
struct ScheduleOutcome {
    bool accepted = false;
    std::string text;  // what will happen and when, or why the entry was refused
};

class UpsBoard : public QObject, public UpsAccess {
    Q_OBJECT
public:
    // Clock for the readings' time stamps, UTC milliseconds; tests pass their own.
    using UtcClock = std::function<int64_t()>;

    UpsBoard(MonitorCore& core, UpsIdentity identity, QObject* parent = nullptr, UtcClock clock = {});

    // The board of a driver's UPS, made (with the default identity) on first asking; it lives
    // as long as the driver. Front ends make it first, with the identity from the settings.
    static UpsBoard& Of(MonitorDriver& driver);
    static UpsBoard& Make(MonitorDriver& driver, UpsIdentity identity);

    // Any thread.
    std::shared_ptr<const UpsReadings> Current() const { return snapshot_.Current(); }
    const EventJournal& Journal() const { return journal_; }
    const UpsIdentity& Identity() const { return identity_; }
    // Queues a face's request for the core's thread; the face has checked the login.
    void Post(UpsRequest request);
    // The same for a timed shutdown; `reply` runs on the core's thread (a face wakes its own
    // thread there). Refused when no front end keeps a schedule.
    void PostSchedule(ScheduleRequest request, std::function<void(ScheduleOutcome)> reply);

    // The core's thread only.
    UpsReadings Readings() const override { return *Current(); }
    void Request(UpsRequest request) override;
    // As a NUT primary, this host's own policy is taking it down: every face shows FSD until
    // the episode ends with the host still up.
    void SetForcedShutdown(bool on);
    bool ForcedShutdown() const { return forcedShutdown_; }
    void SetPolicyState(std::string text);
    // The host shutdown policy is counting down to, or running, this host's shutdown.
    void SetHostShutdownPending(bool pending);
    // The front end that keeps the shutdown schedule handles the faces' timed shutdowns.
    void SetScheduleHandler(std::function<ScheduleOutcome(const ScheduleRequest&)> handler);
    // Called after every publish, on the core's thread: a face wakes its own thread here.
    void Subscribe(std::function<void()> published);
    // Takes the core's state now; the board does this itself after every notice of the core.
    void Publish();

private:
    UpsReadings Take();

    MonitorCore& core_;
    UpsIdentity identity_;
    UtcClock clock_;
    UpsSnapshot snapshot_;
    EventJournal journal_;
    std::vector<std::function<void()>> subscribers_;
    std::function<ScheduleOutcome(const ScheduleRequest&)> scheduleHandler_;
    bool forcedShutdown_ = false;
    std::string policy_;
    bool hostShutdownPending_ = false;
    // For the counters: the last state seen on battery and since when.
    bool onBattery_ = false;
    bool inContact_ = false;
    int64_t onBatterySinceMs_ = 0;
    double secondsOnBattery_ = 0;
    uint32_t transfers_ = 0;
    int64_t readAtMs_ = 0;
    // The core keeps its observers for good; they reach the board only while it lives.
    std::shared_ptr<UpsBoard*> alive_;
};

}  // namespace kestrin
