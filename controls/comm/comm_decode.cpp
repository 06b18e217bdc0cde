#include "comm_decode.h"

#include <protocol/frame.h>

namespace quorvel::comm {

namespace {

using S = TypSample17;

// Io0 is halved on top of the 36/1024 of the other loads, one division later; hosts were built
// against the halved figure, so it stays.
constexpr kestrin::ScaledReading kCommReadings[] = {
    {2, 1, 2, &S::BV, "BV"},
    {4, 350, 1024, &S::Vi0, "Vi0"},
    {6, 250, 1024, &S::Vo0, "Vo0"},
    {8, 36, 1024 * 2, &S::Io0, "Io0"},
    {12, 22, 1024, &S::BI, "BI"},
    {14, 350, 1024, &S::Vi2, "Vi2"},  // phase C before phase B on the wire
    {16, 350, 1024, &S::Vi1, "Vi1"},
    {18, 250, 1024, &S::Vo1, "Vo1"},
    {20, 250, 1024, &S::Vo2, "Vo2"},
    {22, 36, 1024, &S::Io1, "Io1"},
    {24, 36, 1024, &S::Io2, "Io2"},
    {32, 1, 400, &S::Fi0, "Fi0"},  // one input frequency serves all three phases
    {32, 1, 400, &S::Fi1, "Fi1"},
    {32, 1, 400, &S::Fi2, "Fi2"},
};

// The frame carries no output frequency.
constexpr int32_t kOutputFrequency = 50;

struct FlagBit {
    int16_t TypFlag::*flag;
    int flagByte;  // index into Flag10
    int bit;
    bool whenSet;  // true: the flag is true when the bit is set
};

// This control's own reading of the status bytes; the monitor reads the battery and load alarms
// from other bytes, and each keeps its own.
constexpr FlagBit kFlagBits[] = {
    {&TypFlag::OutOk, 0, 5, false},
    {&TypFlag::InputOk, 0, 0, true},
    {&TypFlag::BattOk, 3, 6, false},
    {&TypFlag::IsCharge, 2, 2, true},
    {&TypFlag::LoadOk, 4, 0, false},
    {&TypFlag::IsInv, 0, 7, false},
};

}  // namespace

std::span<const kestrin::ScaledReading> CommReadings() { return kCommReadings; }

void DecodeInput(std::span<const uint8_t> frame, TypIn& in)
{
    in.Head = frame[0];
    in.Ident = frame[1];
    kestrin::ApplyScaledReadings(kCommReadings, frame, in.Sample17);
    in.Sample17.Fo0 = in.Sample17.Fo1 = in.Sample17.Fo2 = kOutputFrequency;
    for (int k = 0; k < kestrin::kFlagCount; ++k)
        in.Flag10[k] = frame[kestrin::kFirstFlagByte + k];
}

bool GetBit(uint8_t byte, int n)
{
    return n >= 0 && n <= 7 && (byte >> n) & 1;
}

void DeriveFlags(const TypIn& in, TypFlag& flags)
{
    for (const FlagBit& row : kFlagBits)
        flags.*row.flag = ToBool16(GetBit(in.Flag10[row.flagByte], row.bit) == row.whenSet);
}

}  // namespace quorvel::comm
