#include "core_row.h"

#include "core/monitor_core.h"

namespace kestrin::history {

namespace {

// The single place readings leave the core for the history: a reading the source could not
// supply is stored as NULL, never as the zero the frame holds in its place.
std::array<std::optional<int32_t>, kReadingCount> ReadingsOf(const TypFrame& frame)
{
    // The history's columns follow the frame's reading order.
    static_assert(static_cast<int>(ReadingId::UpsKva) + 1 == kReadingCount);
    std::array<std::optional<int32_t>, kReadingCount> values{};
    for (int i = 0; i < kReadingCount; ++i) {
        const auto id = static_cast<ReadingId>(i);
        if (!frame.Has(id))
            continue;
        if (auto member = SampleMember(id))
            values[i] = frame.Sample.*member;
        else
            values[i] = id == ReadingId::BattAh ? frame.BattAh : frame.UpsKva;
    }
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
