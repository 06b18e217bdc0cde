#pragma once
// Scenario files: one timed step a line, "<seconds> <action> [arguments]", '#' starts a
// comment. Parsing is a pure function so that it can be fed anything.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace upssim {

enum class Action {
    Set,        // name, value
    Bit,        // byte, bit, on
    Mains,      // on = mains present
    Battery,    // on = battery low
    Bypass,     // on = supplying through bypass
    Overload,   // on = overloaded
    Overtemp,   // on = too hot
    Shutdown,   // as if the shutdown command arrived
    PowerOn,    // as if the power-on command arrived
    Garbage,    // count stray bytes, sent unasked
    Reply,      // fault of the next reply
    Silent,     // seconds without answering
    Close,      // close the line
};

enum class ReplyFault { None, Truncated, Overlong, BadHead, BadTail };

struct Step {
    double at = 0;  // seconds from the start
    Action action = Action::Set;
    std::string name;  // Set
    double value = 0;  // Set, Silent (seconds)
    int byte = 0;      // Bit
    int bit = 0;       // Bit
    bool on = false;
    int count = 0;  // Garbage
    ReplyFault fault = ReplyFault::None;
    int line = 0;
};

struct Scenario {
    std::vector<Step> steps;  // in time order
};

struct ScenarioError {
    int line = 0;
    std::string message;
};

std::variant<Scenario, ScenarioError> ParseScenario(std::string_view text);

}  // namespace upssim
