/*
 * Turns each reading into the UPS-MIB traps due now. Alarm-table changes become added or removed
 * traps, and the move to battery plus every minute on it becomes OnBattery. Each of the three
 * kinds keeps its own bounded queue and 5 s gap. Held traps leave only through Look, so the caller
 * must also call it at NextDueMs.
 */
#include "snmp_traps.h"

#include <algorithm>

namespace kestrin::snmp {

TrapPlanner::Kind& TrapPlanner::KindOf(UpsTrap trap)
{
    switch (trap) {
    case UpsTrap::OnBattery: return kinds_[0];
    case UpsTrap::AlarmEntryAdded: return kinds_[1];
    case UpsTrap::AlarmEntryRemoved: return kinds_[2];
    }
    // Unreachable for the listed enumerators; it keeps the function returning a slot.
    return kinds_[0];
}

void TrapPlanner::Hold(const PlannedTrap& trap)
{
    Kind& kind = KindOf(trap.trap);
    // A full queue loses its oldest trap, keeping at most kMostHeld per kind.
    if (kind.held.size() >= kMostHeld)
        kind.held.pop_front();
    kind.held.push_back(trap);
}

std::vector<PlannedTrap> TrapPlanner::Look(const UpsReadings& r, int64_t nowMs, uint32_t nowTicks)
{
    // Once over, the grace stays over. Example: started at 0 with no reading, a call at 4000 ms
    // still waits, and a call at 10000 ms ends it.
    graceOver_ = graceOver_ || r.commOk || r.readAtMs != 0 || nowMs - startMs_ >= kFirstReadingGraceMs;
    // While waiting, the alarm table is left alone, so a not-yet-answered line raises no rows.
    const bool waitingForFirst = r.readAtMs == 0 && !r.commOk && !graceOver_;
    if (!waitingForFirst) {
        const auto changes = alarms_.Update(r, nowTicks);
        if (!changes.empty())
            ++alarmsVersion_;
        for (const auto& change : changes)
            Hold({change.added ? UpsTrap::AlarmEntryAdded : UpsTrap::AlarmEntryRemoved, change.row});
    }

    // Lost communication counts as off battery, which clears any held repeat.
    const bool onBattery = r.commOk && !r.inputOk;
    if (onBattery && !onBattery_) {
        onBatterySinceMs_ = nowMs;
        // Due at once, so the first OnBattery is planned in this same call.
        nextOnBatteryMs_ = nowMs;
    }
    onBattery_ = onBattery;
    Kind& battery = KindOf(UpsTrap::OnBattery);
    if (!onBattery_) {
        // Back on the mains: a repeat still held would say the opposite of the truth.
        battery.held.clear();
    } else if (nowMs >= nextOnBatteryMs_) {
        // A newer repeat replaces an unsent one, so at most one OnBattery is ever held.
        battery.held.clear();
        Hold({UpsTrap::OnBattery, {}, 0});
        nextOnBatteryMs_ = nowMs + kOnBatteryRepeatMs;
    }

    std::vector<PlannedTrap> due;
    for (Kind& kind : kinds_) {
        // A kind never sent is not gated. Example: sent at 1000 ms, a call at 4000 ms holds it,
        // and one at 6000 ms sends it.
        if (kind.held.empty() || (kind.sent && nowMs - kind.lastSentMs < kSameKindGapMs))
            continue;
        PlannedTrap trap = kind.held.front();
        kind.held.pop_front();
        if (trap.trap == UpsTrap::OnBattery)
            trap.secondsOnBattery = SecondsOnBattery(nowMs);
        kind.sent = true;
        kind.lastSentMs = nowMs;
        due.push_back(trap);
    }
    return due;
}

int64_t TrapPlanner::NextDueMs() const
{
    int64_t next = -1;
    const auto consider = [&next](int64_t at) { next = next < 0 ? at : std::min(next, at); };
    for (const Kind& kind : kinds_)
        if (!kind.held.empty())
            consider(kind.sent ? kind.lastSentMs + kSameKindGapMs : 0);
    if (onBattery_)
        consider(nextOnBatteryMs_);
    if (!graceOver_)
        consider(startMs_ + kFirstReadingGraceMs);
    return next;
}

}  // namespace kestrin::snmp
