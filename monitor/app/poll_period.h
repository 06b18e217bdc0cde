#pragma once
// The poll period against the source it polls: a flag whose range depends on another flag, so
// it is judged once the command line and the settings file are merged.
#include <string>

#include "options.h"

namespace kestrin {

// Why the poll period cannot work with the source the options choose, or empty. A UPS on a
// serial line needs one reply's time between queries; the simulator answers at once at short
// periods and a NUT server's answer is already whole, so --simulate and --nut take any period.
// A period from a settings file is named with its file and line.
// `section` ("[ups NAME]") names the UPS of a settings file with several.
std::string RefusedPollPeriod(const Options& options, const std::string& section = {});

}  // namespace kestrin
