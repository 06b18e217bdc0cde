#pragma once
// NUT's standard variables and status words onto the readings and conditions of the serial
// frame, so the core sees the same record whichever source it reads.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "protocol/frame.h"

namespace kestrin::nutsource {

// One LIST VAR answer: variable name to value.
using NutVars = std::map<std::string, std::string, std::less<>>;

// The frame the variables describe; readings the server lacks are marked absent. Nothing
// when the answer has no ups.status: the server does not know the UPS's state.
std::optional<TypFrame> MapNutVariables(const NutVars& vars);

}  // namespace kestrin::nutsource
