#pragma once

#include "commands/shutdown_schedule.h"

#include <functional>

namespace kestrin {

// The one-shot requests the poll sends after its status query.
struct CommandRequests {
    std::function<void()> silence;
    std::function<void()> shutdown;
    std::function<void()> powerOn;
};

// What the operator can do, whether through the control tab's buttons or on standard input:
// both front ends drive this, so they cannot disagree about when a shutdown goes out.
class OperatorPanel {
public:
    OperatorPanel(const WallClock& clock, CommandRequests requests)
        : schedule_(clock), requests_(std::move(requests)) {}

    void Silence() { requests_.silence(); }
    void PowerOn();
    void SelectOption(ShutdownOption option) { schedule_.SelectOption(option); }
    ShutdownSchedule::Confirmed Confirm(const QString& entry);
    void CancelShutdown() { schedule_.Cancel(); }

    // The 15-second check; true when it requested the shutdown.
    bool CheckTick();
    // After each refresh, with what the last frame said.
    void NoteStatus(bool upsOff);

    const ShutdownSchedule& Schedule() const { return schedule_; }

private:
    ShutdownSchedule schedule_;
    CommandRequests requests_;
};

} // namespace kestrin
