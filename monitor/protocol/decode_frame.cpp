#include "decode_frame.h"

namespace kestrin {

namespace {

using S = quorvel::TypSample17;

// Input voltage phases B and C are swapped on the wire: B at 16-17, C at 14-15.
constexpr ScaledReading kMonitorReadings[] = {
    {2, 1, 2, &S::BV, "BV"},
    {4, 350, 1024, &S::Vi0, "Vi0"},
    {6, 250, 1024, &S::Vo0, "Vo0"},
    {8, 160, 1024, &S::Io0, "Io0"},
    {12, 100, 1024, &S::BI, "BI"},
    {14, 350, 1024, &S::Vi2, "Vi2"},
    {16, 350, 1024, &S::Vi1, "Vi1"},
    {18, 250, 1024, &S::Vo1, "Vo1"},
    {20, 250, 1024, &S::Vo2, "Vo2"},
    {22, 160, 1024, &S::Io1, "Io1"},
    {24, 160, 1024, &S::Io2, "Io2"},
    {32, 1, 400, &S::Fi0, "Fi0"},  // one input frequency serves all three phases
    {32, 1, 400, &S::Fi1, "Fi1"},
    {32, 1, 400, &S::Fi2, "Fi2"},
};

// The frame carries no output frequency.
constexpr int32_t kOutputFrequency = 50;

}  // namespace

std::span<const ScaledReading> MonitorReadings() { return kMonitorReadings; }

void DecodeFrame(std::span<const uint8_t> buffer, TypFrame& frame)
{
    frame.Head = buffer[0];
    frame.Ident = buffer[1];
    ApplyScaledReadings(kMonitorReadings, buffer, frame.Sample);
    frame.Sample.Fo0 = frame.Sample.Fo1 = frame.Sample.Fo2 = kOutputFrequency;
    for (int k = 0; k < kFlagCount; ++k)
        frame.Flag[k] = buffer[kFirstFlagByte + k];
    frame.BattAh = buffer[kBattAhByte];
    frame.UpsKva = buffer[kUpsKvaByte];
}

}  // namespace kestrin
