#pragma once
// Commands an operator types on standard input, one a line, described by one table.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ups_board.h"

namespace kestrin {

class MonitorCore;
class OperatorPanel;

struct CommandContext {
    MonitorCore& core;
    OperatorPanel& panel;  // the operator's requests and the timed shutdown, as the window has them
    std::function<void()> quit;
    std::function<void(const std::string&)> tell;  // a reply to the operator
};

struct OperatorCommand {
    const char* words;     // "shutdown now"
    const char* argument;  // nullptr, or the form of the one argument that follows, "HH:MM:SS"
    std::function<void(CommandContext&, const std::string& argument)> run;
};

std::vector<OperatorCommand> OperatorCommands();

// A face's timed shutdown, done as the operator's own "shutdown ..." lines do it.
ScheduleOutcome RunScheduleRequest(const ScheduleRequest& request, OperatorPanel& panel);

// Runs one line; blank lines are ignored. Returns a one-line error listing what is accepted
// when the line is not a command.
std::optional<std::string> RunOperatorLine(std::string_view line, CommandContext& context);

}  // namespace kestrin
