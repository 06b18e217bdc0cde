#pragma once
#include <cstdint>

#include <quorvel/records.h>

#include "protocol/frame.h"
#include "view_state.h"

namespace kestrin {

// True when bit n (value 2^n) of the byte is set; n outside 0..7 gives false.
bool GetBit(uint8_t value, int n);

// The monitor's flags: the library's TypFlag plus the two the monitor alone keeps.
// All start false, so before the first valid frame every condition reads abnormal.
struct UpsStatus {
    quorvel::TypFlag Status;
    int16_t IsBypass = quorvel::kFalse;
    int16_t UpsOff = quorvel::kFalse;
};

// The conditions the status bytes carry, for sources that learn them some other way and
// write them into a frame the same way the UPS would.
enum class Condition { InputOk, OutOk, BattOk, Bypass, LoadOk, TempOk, UpsOff };
void SetCondition(TypFrame& frame, Condition condition, bool value);

// Reads the status bytes of a decoded frame, writes the flags, five indicators and their
// captions (on every frame, changed or not), and zeroes the input frequencies when the AC
// input is abnormal.
void EvaluateStatus(TypFrame& frame, UpsStatus& status, ViewState& view);

}  // namespace kestrin
