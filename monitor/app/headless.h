#pragma once
#include "options.h"

namespace kestrin {

constexpr const char* kDefaultPort = "/dev/ttyS0";

// Runs the monitor without a window until quit, SIGINT or SIGTERM; returns the exit code.
// Needs a QCoreApplication.
int RunHeadless(const Options& options);

}  // namespace kestrin
