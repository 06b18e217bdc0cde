#pragma once

#include "chart_ops.h"

#include <array>
#include <cstdint>

namespace quorvel::plot {

// Where the scroll bars must go back to when a change is refused.
struct ScrollOutcome {
    bool accepted = false;
    int restorePosition0 = 0;
    int restorePosition1 = 0;
};

// Everything a two-trace strip chart remembers between calls, and what each call draws.
// Each call appends its drawing to `ops`, also when it throws: what was appended before the
// failure has to reach the surface, because the chart on screen has already changed by then.
class SweepChart {
public:
    static constexpr int kScrollMax = 300;

    void Initialize(ChartOps& ops);
    // Throws PlotOverflow for a value that does not fit a 16-bit sample.
    void Plot(float p1, float p2, ChartOps& ops);
    void Cls(ChartOps& ops);
    // Positions of the upper (0) and lower (1) scroll bars, 0 at the top of the bar.
    ScrollOutcome ScrollChanged(int position0, int position1, ChartOps& ops);
    void RedrawTraces(ChartOps& ops) const;

    int16_t ScaleTop() const { return scaleTop_; }
    int16_t ScaleBottom() const { return scaleBottom_; }
    int16_t SlotIndex() const { return slotIndex_; }
    bool FirstPoint() const { return firstPoint_; }
    // trace 0 is the red one, 1 the green one.
    int16_t Sample(int trace, int slot) const { return traces_[trace][slot]; }
    bool Written(int trace, int slot) const { return written_[trace][slot]; }
    int16_t LastValue(int trace) const { return lastValue_[trace]; }

private:
    using Slots = std::array<int16_t, kSlotCount + 1>;
    using Marks = std::array<bool, kSlotCount + 1>;

    void StoreSamples(int slot, float p1, float p2);
    void AppendGrid(ChartOps& ops);
    bool SlotHoldsOlderSample(int slot) const;

    int16_t scaleTop_ = 0;
    int16_t scaleBottom_ = 0;
    std::array<Slots, 2> traces_{};
    // A reading of 0 V is a real sample (an input during a mains failure), so whether a slot
    // was ever written is kept apart from its value. Like the samples, it outlives Cls.
    std::array<Marks, 2> written_{};
    int16_t slotIndex_ = 0;
    bool firstPoint_ = false;
    std::array<int16_t, 2> lastValue_{};
    ChartOps grid_;
    int16_t gridTop_ = 0;
    int16_t gridBottom_ = 0;
    bool gridValid_ = false;
};

}  // namespace quorvel::plot
