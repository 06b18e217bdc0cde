#pragma once
// NUT's standard variables and status words onto the readings and conditions of the serial
// frame, so the core sees the same record whichever source it reads.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "protocol/commands.h"
#include "protocol/frame.h"

namespace kestrin::nutsource {

// One LIST VAR answer: variable name to value.
using NutVars = std::map<std::string, std::string, std::less<>>;

// The frame the variables describe; readings the server lacks are marked absent. Nothing
// when the server does not know the UPS's state: no ups.status, an empty one, or WAIT (a
// driver that has not read its UPS yet).
std::optional<TypFrame> MapNutVariables(const NutVars& vars);

// The instant commands a server lists (LIST CMD).
using NutCommandList = std::set<std::string, std::less<>>;

// The instant command that carries out an operator's request on a server that lists
// `listed` (nullptr: the server gave no list, so the usual name goes out and its answer
// decides). Empty, with `why` ("does not list ..."), when the server has none for it.
std::string InstantCommandFor(Command request, const NutCommandList* listed, std::string* why);

}  // namespace kestrin::nutsource
