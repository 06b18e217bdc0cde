#pragma once
// When the subagent sends which trap: the alarm rows' comings and goings, upsTrapOnBattery at
// the move to battery and every minute after, and no kind of trap twice within 5 s (the MIB's
// rule; a trap held back goes out when its kind's 5 s are up, not lost). Plain C++ on a clock
// the caller gives, so tests drive it without waiting.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "ups_mib_table.h"

namespace kestrin::snmp {

struct PlannedTrap {
    UpsTrap trap;
    AlarmRow row{};                // the alarm traps' row
    int64_t secondsOnBattery = 0;  // upsTrapOnBattery's
};

class TrapPlanner {
public:
    static constexpr int64_t kSameKindGapMs = 5'000;
    static constexpr int64_t kOnBatteryRepeatMs = 60'000;
    // Before the first reading, silence is not yet a lost line: the monitor is still asking.
    static constexpr int64_t kFirstReadingGraceMs = 10'000;
    // Held traps of one kind past this are dropped oldest first: a flapping line must not grow
    // the queue without end.
    static constexpr std::size_t kMostHeld = 64;

    explicit TrapPlanner(int64_t startMs) : startMs_(startMs) {}

    // Takes the readings in (alarm rows, the stay on battery) and returns the traps due now.
    // `nowMs`: a steady clock; `nowTicks`: the agent's sysUpTime, for the rows' times.
    std::vector<PlannedTrap> Look(const UpsReadings& readings, int64_t nowMs, uint32_t nowTicks);
    // When Look should next run though no reading changed; -1: no need.
    int64_t NextDueMs() const;

    const std::vector<AlarmRow>& Alarms() const { return alarms_.Rows(); }
    // Of the present stay on battery.
    int64_t SecondsOnBattery(int64_t nowMs) const { return onBattery_ ? (nowMs - onBatterySinceMs_) / 1000 : 0; }
    // Counts every change of the alarm rows, so a cached view knows when it is out of date.
    uint64_t AlarmsVersion() const { return alarmsVersion_; }

private:
    struct Kind {
        std::deque<PlannedTrap> held;
        int64_t lastSentMs = 0;
        bool sent = false;
    };
    Kind& KindOf(UpsTrap trap);
    void Hold(const PlannedTrap& trap);

    int64_t startMs_;
    bool graceOver_ = false;
    UpsAlarmTable alarms_;
    uint64_t alarmsVersion_ = 0;
    bool onBattery_ = false;
    int64_t onBatterySinceMs_ = 0;
    int64_t nextOnBatteryMs_ = 0;
    std::array<Kind, 3> kinds_{};
};

}  // namespace kestrin::snmp
