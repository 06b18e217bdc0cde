#pragma once
#include <functional>
#include <memory>

#include "options.h"

namespace upssim {
class SimulatorLine;
}

namespace kestrin {

constexpr const char* kDefaultPort = "/dev/ttyS0";

// Runs the monitor without a window until quit, SIGINT or SIGTERM; returns the exit code.
// Needs a QCoreApplication.
// `attach` runs once the driver exists (the network UPS server hooks in there); false ends the run.
class MonitorDriver;
using AttachHook = std::function<bool(MonitorDriver&, const Options&)>;
int RunHeadless(const Options& options, const AttachHook& attach = {});

// The simulated UPS on a pseudo-terminal for --simulate; null after saying why on stderr.
std::unique_ptr<upssim::SimulatorLine> StartSimulator(const Options& options, int pollMs);

}  // namespace kestrin
