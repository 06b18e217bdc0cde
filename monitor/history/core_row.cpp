#include "core_row.h"

#include "core/monitor_core.h"

namespace kestrin::history {

namespace {

using S = quorvel::TypSample17;

// The single place readings leave the core for the history: a source that cannot supply a
// reading leaves it empty here, and it is stored as NULL, never as a zero.
std::array<std::optional<int32_t>, kReadingCount> ReadingsOf(const TypFrame& frame)
{
    static constexpr int32_t S::*kSample[] = {&S::BV,  &S::BI,  &S::Vi0, &S::Vi1, &S::Vi2, &S::Vo0,
                                              &S::Vo1, &S::Vo2, &S::Io0, &S::Io1, &S::Io2, &S::Fi0,
                                              &S::Fi1, &S::Fi2, &S::Fo0, &S::Fo1, &S::Fo2};
    static_assert(std::size(kSample) + 2 == kReadingCount);
    std::array<std::optional<int32_t>, kReadingCount> values{};
    for (size_t i = 0; i < std::size(kSample); ++i)
        values[i] = frame.Sample.*kSample[i];
    values[kReadingCount - 2] = frame.BattAh;
    values[kReadingCount - 1] = frame.UpsKva;
    return values;
}

int ConditionsOf(const UpsStatus& s)
{
    using quorvel::FromBool16;
    int bits = 0;
    bits |= FromBool16(s.Status.InputOk) ? 0 : kMainsFailed;
    bits |= FromBool16(s.Status.OutOk) ? 0 : kOutputAbnormal;
    bits |= FromBool16(s.Status.BattOk) ? 0 : kBatteryLow;
    bits |= FromBool16(s.Status.LoadOk) ? 0 : kOverload;
    bits |= FromBool16(s.Status.TempOk) ? 0 : kOvertemperature;
    bits |= FromBool16(s.IsBypass) ? kOnBypass : 0;
    bits |= FromBool16(s.UpsOff) ? kUpsOff : 0;
    return bits;
}

}  // namespace

HistoryRow RowFromCore(const MonitorCore& core, int64_t timeMs)
{
    HistoryRow row;
    row.timeMs = timeMs;
    if (!core.StateKnown())
        return row;  // what the displays show now is no reading of the UPS
    if (!quorvel::FromBool16(core.Status().Status.CommOk)) {
        // The readings still held are the last frame's: a chart must show a gap, not them.
        row.link = LinkState::Lost;
        return row;
    }
    row.link = LinkState::Ok;
    row.conditions = ConditionsOf(core.Status());
    row.values = ReadingsOf(core.Frame());
    return row;
}

}  // namespace kestrin::history
