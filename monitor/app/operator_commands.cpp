/*
 * Maps operator text to actions on the OperatorPanel through one table of commands.
 * RunOperatorLine trims a line and checks it against OperatorCommands in table order, then runs
 * the first entry that matches. Each entry's lambda drives the panel and answers through the
 * context's tell and quit callbacks. Timed shutdowns use the panel's select-then-confirm sequence,
 * both for typed lines and for RunScheduleRequest.
 */
#include "operator_commands.h"

#include "commands/clock_entry.h"
#include "commands/operator_panel.h"
#include "core/monitor_core.h"

namespace kestrin {

namespace {

// As the control tab does it: select the option, then confirm the entry.
void ConfirmShutdown(CommandContext& c, ShutdownOption option, const std::string& entry)
{
    // Confirm takes only the entry, so the option selected just before it decides how the entry is
    // read.
    c.panel.SelectOption(option);
    if (c.panel.Confirm(QString::fromStdString(entry)) == ShutdownSchedule::Confirmed::Rejected)
        c.tell(kWrongEntryMessage.toStdString());
    else if (option != ShutdownOption::Now)
        c.tell(c.panel.Schedule().Describe().toStdString());
}

}  // namespace

ScheduleOutcome RunScheduleRequest(const ScheduleRequest& request, OperatorPanel& panel)
{
    using Kind = ScheduleRequest::Kind;
    if (request.kind == Kind::Cancel) {
        panel.CancelShutdown();
        // Cancel ignores request.entry and always reports success, along with the schedule as it
        // now stands.
        return {true, panel.Schedule().Describe().toStdString()};
    }
    // Any kind other than Cancel, Now and At is treated as a delay.
    const ShutdownOption option = request.kind == Kind::Now  ? ShutdownOption::Now
                                  : request.kind == Kind::At ? ShutdownOption::AtTime
                                                             : ShutdownOption::AfterDelay;
    panel.SelectOption(option);
    if (panel.Confirm(QString::fromStdString(request.entry)) == ShutdownSchedule::Confirmed::Rejected)
        return {false, kWrongEntryMessage.toStdString()};
    return {true, option == ShutdownOption::Now ? std::string("shutdown requested")
                                                : panel.Schedule().Describe().toStdString()};
}

// Builds the table afresh on each call. RunOperatorLine tries the entries in this order and runs
// the first that matches.
std::vector<OperatorCommand> OperatorCommands()
{
    return {
        {"silence", nullptr, [](CommandContext& c, const std::string&) { c.panel.Silence(); }},
        {"poweron", nullptr, [](CommandContext& c, const std::string&) { c.panel.PowerOn(); }},
        {"shutdown now", nullptr,
         [](CommandContext& c, const std::string& a) { ConfirmShutdown(c, ShutdownOption::Now, a); }},
        {"shutdown at", "HH:MM:SS",
         [](CommandContext& c, const std::string& a) { ConfirmShutdown(c, ShutdownOption::AtTime, a); }},
        {"shutdown after", "HH:MM:SS",
         [](CommandContext& c, const std::string& a) { ConfirmShutdown(c, ShutdownOption::AfterDelay, a); }},
        {"shutdown cancel", nullptr,
         [](CommandContext& c, const std::string&) {
             c.panel.CancelShutdown();
             c.tell(c.panel.Schedule().Describe().toStdString());
         }},
        {"quit", nullptr, [](CommandContext& c, const std::string&) { c.quit(); }},
    };
}

namespace {

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    // Once a non-blank character exists, last is at or after first, so the length is at least one;
    // for example, "  quit\n" gives "quit".
    return s.substr(first, last - first + 1);
}

std::string Accepted(const std::vector<OperatorCommand>& commands)
{
    std::string list;
    for (const OperatorCommand& c : commands) {
        // Adds a separator only between entries, giving for example "silence, poweron, shutdown
        // now, shutdown at HH:MM:SS, ...".
        list += list.empty() ? "" : ", ";
        list += c.words;
        if (c.argument)
            list += std::string(" ") + c.argument;
    }
    return list;
}

}  // namespace

std::optional<std::string> RunOperatorLine(std::string_view line, CommandContext& context)
{
    const std::string_view text = Trim(line);
    // A blank line is not an error; it returns the same as a command that ran.
    if (text.empty())
        return std::nullopt;
    const std::vector<OperatorCommand> commands = OperatorCommands();
    for (const OperatorCommand& c : commands) {
        const std::string_view words = c.words;
        if (!c.argument) {
            // A command without an argument must match the whole trimmed line, so "quit now" does
            // not run quit and falls through to the error.
            if (text == words) {
                c.run(context, {});
                return std::nullopt;
            }
            continue;
        }
        // The words must be followed by a blank or tab and more text. "shutdown at12:00:00" and a
        // bare "shutdown at" both fail here and end in the unknown-command reply.
        if (text.size() > words.size() && text.substr(0, words.size()) == words &&
            (text[words.size()] == ' ' || text[words.size()] == '\t')) {
            // The remainder is trimmed again, so several blanks between the words and the argument
            // are allowed; for example, "shutdown after \t00:10:00" passes "00:10:00".
            c.run(context, std::string(Trim(text.substr(words.size()))));
            return std::nullopt;
        }
    }
    return "unknown command '" + std::string(text) + "'; accepted: " + Accepted(commands);
}

}  // namespace kestrin
