#include "sweep_chart.h"

#include "grid.h"
#include "sample.h"

namespace quorvel::plot {

namespace {

constexpr Color kTraceColor[2] = {kTrace1Color, kTrace2Color};

int16_t ConvertOrThrow(float value)
{
    const auto sample = ConvertSample(value);
    if (!sample)
        throw PlotOverflow("plotted value does not fit a 16-bit sample");
    return *sample;
}

}  // namespace

void SweepChart::Initialize(ChartOps& ops)
{
    scaleTop_ = 300;
    scaleBottom_ = 150;
    ops.push_back(ScaleOp{double(scaleTop_), double(scaleBottom_)});
    ops.push_back(WidthOp{2});
    firstPoint_ = true;
    AppendGrid(ops);
}

void SweepChart::AppendGrid(ChartOps& ops)
{
    // Every step lays the grid again; its captions only change with the limits.
    if (!gridValid_ || gridTop_ != scaleTop_ || gridBottom_ != scaleBottom_) {
        ChartOps grid;
        try {
            DrawGrid(scaleTop_, scaleBottom_, grid);
        } catch (const PlotOverflow&) {
            ops.insert(ops.end(), grid.begin(), grid.end());
            throw;
        }
        grid_ = std::move(grid);
        gridTop_ = scaleTop_;
        gridBottom_ = scaleBottom_;
        gridValid_ = true;
    }
    ops.insert(ops.end(), grid_.begin(), grid_.end());
}

void SweepChart::StoreSamples(int slot, float p1, float p2)
{
    // One at a time: a failure on the second value leaves the first one stored.
    traces_[0][slot] = ConvertOrThrow(p1);
    written_[0][slot] = true;
    traces_[1][slot] = ConvertOrThrow(p2);
    written_[1][slot] = true;
}

void SweepChart::Plot(float p1, float p2, ChartOps& ops)
{
    if (firstPoint_) {
        slotIndex_ = 0;
        ops.push_back(ClearOp{});
        StoreSamples(0, p1, p2);
        AppendGrid(ops);
        for (int t = 0; t < 2; ++t)
            ops.push_back(PointOp{0, double(traces_[t][0]), kTraceColor[t]});
        firstPoint_ = false;
    } else {
        const int k = slotIndex_;
        StoreSamples(k, p1, p2);
        // The column ahead of the pen still shows the previous sweep; blanking it is what
        // makes the pen's position visible once the chart has wrapped.
        const double ahead = k % kSlotCount;
        ops.push_back(BoxOp{ahead, double(scaleBottom_), ahead + 1, double(scaleTop_), kBlankColor});
        AppendGrid(ops);
        for (int t = 0; t < 2; ++t)
            ops.push_back(LineOp{double(k - 1), double(lastValue_[t]), double(k),
                                 double(traces_[t][k]), kTraceColor[t]});
    }
    for (int t = 0; t < 2; ++t)
        lastValue_[t] = traces_[t][slotIndex_];
    ++slotIndex_;
    // Slot 0 belongs to the first point of a run only; later sweeps restart at 1, drawing
    // from x = 0 with the value of slot 50.
    if (slotIndex_ > kSlotCount)
        slotIndex_ = 1;
}

void SweepChart::Cls(ChartOps& ops)
{
    slotIndex_ = 0;
    ops.push_back(ClearOp{});
    firstPoint_ = true;
}

bool SweepChart::SlotHoldsOlderSample(int slot) const
{
    return written_[0][slot] && written_[1][slot];
}

void SweepChart::RedrawTraces(ChartOps& ops) const
{
    ops.push_back(ClearOp{});
    const int n = slotIndex_;
    if (SlotHoldsOlderSample(n)) {
        // Wrapped: start at the oldest sample and stop one column short of the pen, which
        // leaves the blank column where the Plot calls left it.
        int j = n;
        for (int step = 0; step < kSlotCount - 1; ++step) {
            const int m = j % kSlotCount;
            for (int t = 0; t < 2; ++t)
                ops.push_back(LineOp{double(m), double(traces_[t][j]), double(m + 1),
                                     double(traces_[t][m + 1]), kTraceColor[t]});
            if (++j > kSlotCount)
                j = 1;
        }
    } else {
        for (int t = 0; t < 2; ++t)
            ops.push_back(PointOp{0, double(traces_[t][0]), kTraceColor[t]});
        for (int i = 1; i <= n - 1; ++i)
            for (int t = 0; t < 2; ++t)
                ops.push_back(LineOp{double(i - 1), double(traces_[t][i - 1]), double(i),
                                     double(traces_[t][i]), kTraceColor[t]});
    }
}

ScrollOutcome SweepChart::ScrollChanged(int position0, int position1, ChartOps& ops)
{
    const int top = kScrollMax - position0;
    const int bottom = kScrollMax - position1;
    if (top <= bottom)
        return ScrollOutcome{false, kScrollMax - scaleTop_, kScrollMax - scaleBottom_};

    scaleTop_ = static_cast<int16_t>(top);
    scaleBottom_ = static_cast<int16_t>(bottom);
    ops.push_back(LabelOp{0, LimitCaption(scaleTop_)});
    ops.push_back(LabelOp{1, LimitCaption(scaleBottom_)});
    ops.push_back(ScaleOp{double(scaleTop_), double(scaleBottom_)});
    RedrawTraces(ops);
    AppendGrid(ops);
    return ScrollOutcome{true, position0, position1};
}

}  // namespace quorvel::plot
