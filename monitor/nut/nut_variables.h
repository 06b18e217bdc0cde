#pragma once
// The server's view of the monitor's vocabulary: the variables, status words and instant
// commands are the core's tables; this adds what only the server knows, the forced-shutdown
// flag a primary may set for its clients.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vocabulary.h"
#include "ups_access.h"

namespace kestrin::nut {

using NutValueKind = kestrin::ValueKind;
using NutVariable = kestrin::Variable;
using NutCommand = kestrin::InstantCommand;
using kestrin::BatteryChargePercent;

const std::vector<NutVariable>& NutVariables();
const NutVariable* FindNutVariable(std::string_view name);

std::vector<std::pair<std::string, std::string>> NutVariableValues(const UpsReadings& r, bool forcedShutdown);
std::optional<std::string> NutVariableValue(const UpsReadings& r, bool forcedShutdown, std::string_view name);
std::optional<std::string_view> NutVariableDescription(std::string_view name);
std::optional<NutValueKind> NutVariableKind(const UpsReadings& r, std::string_view name);

std::string NutStatus(const UpsReadings& r, bool forcedShutdown);
// Empty when no alarm is set.
std::string NutAlarm(const UpsReadings& r);

// The commands the server lists and runs.
const std::vector<NutCommand>& NutCommands();
const NutCommand* FindNutCommand(std::string_view name);

}  // namespace kestrin::nut
