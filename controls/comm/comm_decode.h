#pragma once
// What CtlComm makes of one validated 49-byte frame. The frame layout and the scaling machinery
// are the monitor's; the scalings of the loads and of the charging reading, and the bits the
// flags come from, are this control's own, and hosts rely on both as they stand.
#include <protocol/scaling_table.h>
#include <quorvel/records.h>

#include <cstdint>
#include <span>

namespace quorvel::comm {

std::span<const kestrin::ScaledReading> CommReadings();

// Fills Head, Ident, Sample17 and Flag10 from a valid frame. Fin, BattCount, Check and Tail are
// left as they are: the control never fills them.
void DecodeInput(std::span<const uint8_t> frame, TypIn& in);

// True when bit n (value 2 to the power n) of the byte is set.
bool GetBit(uint8_t byte, int n);

// Every flag but CommOk and TempOk, from the status bytes; CommOk belongs to the receive path
// and TempOk has no bit.
void DeriveFlags(const TypIn& in, TypFlag& flags);

}  // namespace quorvel::comm
