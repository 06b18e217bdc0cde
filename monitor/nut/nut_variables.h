#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ups_access.h"

namespace kestrin::nut {

enum class NutValueKind { Number, String };

struct NutVariable {
  std::string_view name;
  std::string_view description;
  NutValueKind kind;
  std::string (*value)(const UpsReadings&);
  // The readings it is made from, any one of which gives it a value; none: always there.
  uint32_t from = 0;
};

struct NutCommand {
  std::string_view name;
  std::string_view description;
  UpsRequest request;
};

// Every variable the server publishes, in the order LIST VAR gives them.
const std::vector<NutVariable>& NutVariables();
const NutVariable* FindNutVariable(std::string_view name);

// ups.alarm exists only while an alarm is set, so it is looked up through these two rather
// than the fixed table.
std::vector<std::pair<std::string, std::string>> NutVariableValues(const UpsReadings& r, bool forcedShutdown);
std::optional<std::string> NutVariableValue(const UpsReadings& r, bool forcedShutdown, std::string_view name);
std::optional<std::string_view> NutVariableDescription(std::string_view name);
std::optional<NutValueKind> NutVariableKind(const UpsReadings& r, std::string_view name);

std::string NutStatus(const UpsReadings& r, bool forcedShutdown);
// Empty when no alarm is set.
std::string NutAlarm(const UpsReadings& r);
// The battery bar's level: percent of the 405 V full charge, halves to even, capped at full.
int BatteryChargePercent(int32_t bv);

const std::vector<NutCommand>& NutCommands();
const NutCommand* FindNutCommand(std::string_view name);

}  // namespace kestrin::nut
