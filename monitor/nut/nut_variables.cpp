/*
 * Wraps the core's vocabulary tables, adding only the server's forced-shutdown flag: it is folded
 * into a copy of the readings before the core formats them. The list of offered commands is built
 * once, on the first call, from the core's instant commands.
 */
#include "nut_variables.h"

namespace kestrin::nut {

namespace {

// ORs the flag in, so a shutdown the readings already report is never cleared, and the caller's
// readings stay untouched.
UpsReadings WithForcedShutdown(const UpsReadings& r, bool forcedShutdown)
{
    UpsReadings out = r;
    out.forcedShutdown = r.forcedShutdown || forcedShutdown;
    return out;
}

}  // namespace

const std::vector<NutVariable>& NutVariables() { return Variables(); }

const NutVariable* FindNutVariable(std::string_view name) { return FindVariable(name); }

std::vector<std::pair<std::string, std::string>> NutVariableValues(const UpsReadings& r, bool forcedShutdown)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Names are copied into owned strings while the values are moved.
    for (auto& [name, value] : VariableValues(forcedShutdown ? WithForcedShutdown(r, true) : r))
        out.emplace_back(std::string(name), std::move(value));
    return out;
}

std::optional<std::string> NutVariableValue(const UpsReadings& r, bool forcedShutdown, std::string_view name)
{
    return VariableValue(forcedShutdown ? WithForcedShutdown(r, true) : r, name);
}

std::optional<std::string_view> NutVariableDescription(std::string_view name)
{
    if (const auto* v = FindVariable(name))
        return v->description;
    return std::nullopt;
}

// Null both for an unknown name and for a variable these readings do not supply.
std::optional<NutValueKind> NutVariableKind(const UpsReadings& r, std::string_view name)
{
    if (const auto* v = FindVariable(name); v && Supplied(*v, r))
        return v->kind;
    return std::nullopt;
}

std::string NutStatus(const UpsReadings& r, bool forcedShutdown)
{
    return StatusText(forcedShutdown ? WithForcedShutdown(r, true) : r);
}

std::string NutAlarm(const UpsReadings& r) { return AlarmLine(r); }

const std::vector<NutCommand>& NutCommands()
{
    // Function-local static: the core's commands are filtered once, on the first call, with
    // initialization that C++ makes thread-safe, and the same vector is returned afterwards.
    static const std::vector<NutCommand> offered = [] {
        std::vector<NutCommand> out;
        for (const auto& c : InstantCommands())
            if (c.offered)
                out.push_back(c);
        return out;
    }();
    return offered;
}

const NutCommand* FindNutCommand(std::string_view name) { return FindOfferedCommand(name); }

}  // namespace kestrin::nut
