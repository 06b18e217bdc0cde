#pragma once
#include <array>
#include <optional>
#include <string_view>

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

// Which logged condition a message (as given to AppendLog) belongs to, and whether it is that
// condition's normal line; none for a line of any other origin. Condition 0 is communication.
struct LoggedChange {
    int condition;
    bool normal;
};
std::optional<LoggedChange> ClassifyLogMessage(std::string_view message);

// The diagram always pictures the current supply mode and battery state.
std::string DiagramPicture(const UpsStatus& status);

// One refresh of the log: appends a line per changed condition, keeps the communication
// captions, and sets the diagram's file name.
void UpdateLog(const UpsStatus& status, LogLatches& latches, EventLog& log, ViewState& view);

}  // namespace kestrin
