#pragma once
#include <array>

#include "event_log.h"
#include "status.h"
#include "view_state.h"

namespace kestrin {

constexpr int kLoggedConditions = 8;

// Each logged condition logs once per change: a line disarms its own latch and arms the
// opposite one. Arming everything at start-up makes the first refresh log the current state.
struct LogLatches {
    std::array<bool, kLoggedConditions> normalArmed{};
    std::array<bool, kLoggedConditions> abnormalArmed{};
    void ArmAll();
};

// The diagram always pictures the current supply mode and battery state.
std::string DiagramPicture(const UpsStatus& status);

// One refresh of the log: appends a line per changed condition, keeps the communication
// captions, and sets the diagram's file name.
void UpdateLog(const UpsStatus& status, LogLatches& latches, EventLog& log, ViewState& view);

}  // namespace kestrin
