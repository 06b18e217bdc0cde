#pragma once
#include <span>

#include "frame.h"
#include "scaling_table.h"

namespace kestrin {

// The monitor's scalings, in frame order.
std::span<const ScaledReading> MonitorReadings();

// Fills the frame record from a validated 49-byte buffer. Status evaluation is the caller's
// next step, so this stays free of any view state.
void DecodeFrame(std::span<const uint8_t> buffer, TypFrame& frame);

}  // namespace kestrin
