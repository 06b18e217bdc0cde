#pragma once
// Which event-log lines are news for people away from the window. A program starting is not:
// the lines the first refresh writes from the empty frame stay in the log but reach nobody,
// and of the first state actually read only what is abnormal is told (a UPS found on battery
// is news, one found healthy is not). From then on every change is news. An abnormal line of
// the empty frame that the first state read confirms is told then, as no new line comes.
// Lines of other origins (the host shutdown policy) are news once the state is known.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/update_log.h"

namespace kestrin::policy {

class NewsGate {
public:
    // A line as the log wrote it; `stateKnown` as the core said when it was written.
    std::vector<std::string> OnLine(const std::string& line, bool stateKnown);
    // After every refresh; `frameRead` once any valid frame has been read.
    std::vector<std::string> OnRefreshed(bool stateKnown, bool frameRead);

private:
    struct Held {
        std::string line;
        bool normal;
    };
    std::array<std::optional<Held>, kLoggedConditions> held_;
    // A condition whose first state read has been seen: its later lines are all changes.
    std::array<bool, kLoggedConditions> seen_{};
};

// The message of a log line: no time stamp, no leading blanks, no line end.
std::string LogMessage(const std::string& line);
// The line's time as "YYYY-MM-DDTHH:MM:SS" (local time, as the log has it); empty if unreadable.
std::string LogTimeIso(const std::string& line);

}  // namespace kestrin::policy
