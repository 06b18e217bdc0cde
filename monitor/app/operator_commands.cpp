#include "operator_commands.h"

#include "core/monitor_core.h"

namespace kestrin {

std::vector<OperatorCommand> OperatorCommands()
{
    return {
        {"silence", nullptr, [](CommandContext& c, const std::string&) { c.core.RequestSilence(); }},
        {"poweron", nullptr, [](CommandContext& c, const std::string&) { c.core.RequestPowerOn(); }},
        {"shutdown now", nullptr,
         [](CommandContext& c, const std::string&) { c.core.RequestShutdown(); }},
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
    return s.substr(first, last - first + 1);
}

std::string Accepted(const std::vector<OperatorCommand>& commands)
{
    std::string list;
    for (const OperatorCommand& c : commands) {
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
    if (text.empty())
        return std::nullopt;
    const std::vector<OperatorCommand> commands = OperatorCommands();
    for (const OperatorCommand& c : commands) {
        const std::string_view words = c.words;
        if (!c.argument) {
            if (text == words) {
                c.run(context, {});
                return std::nullopt;
            }
            continue;
        }
        if (text.size() > words.size() && text.substr(0, words.size()) == words &&
            (text[words.size()] == ' ' || text[words.size()] == '\t')) {
            c.run(context, std::string(Trim(text.substr(words.size()))));
            return std::nullopt;
        }
    }
    return "unknown command '" + std::string(text) + "'; accepted: " + Accepted(commands);
}

}  // namespace kestrin
