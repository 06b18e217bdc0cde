#pragma once
// A UPS simulator on a pseudo-terminal for the link control's tests, and waiting on the event
// loop while it answers.
#include <simulator_line.h>

#include <QString>

#include <functional>
#include <memory>

namespace quorvel::comm::testing {

// Nullptr when the scenario does not parse or no pseudo-terminal can be had; `error` says why.
std::unique_ptr<upssim::SimulatorLine> StartSimulator(const char* scenario, bool paced, QString& error);

// Runs the event loop until `done` holds or `ms` have passed; true when it held.
bool WaitUntil(const std::function<bool()>& done, int ms);
// Runs the event loop for `ms`.
void Spin(int ms);

}  // namespace quorvel::comm::testing
