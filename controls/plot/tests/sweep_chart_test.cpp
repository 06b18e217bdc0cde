/*
 * Tests SweepChart, which turns Initialize, Plot, Cls and ScrollChanged calls into ChartOps for
 * two traces written into slots 0 to 50. Screen replays ops into the segments left visible, one
 * per column and colour. This lets a rescale's redraw be compared with what the Plot calls left.
 * Chart drives a SweepChart and a Screen together and keeps only the latest Plot's ops. The cases
 * cover the wrap from slot 50 back to 1, the blanking box ahead of the pen, overflow partway
 * through a call, and refused limits.
 */
#include "sample.h"
#include "sweep_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace quorvel::plot {
namespace {

// Grid lines use other colours, so colour alone separates trace segments from grid lines.
bool IsTrace(Color c) { return c == kTrace1Color || c == kTrace2Color; }

// Keeps trace-coloured LineOps in op order; grid lines, dots and boxes are dropped.
std::vector<LineOp> TraceLines(const ChartOps& ops)
{
    std::vector<LineOp> lines;
    for (const auto& op : ops)
        if (const auto* l = std::get_if<LineOp>(&op); l && IsTrace(l->color))
            lines.push_back(*l);
    return lines;
}

// Collects every op holding alternative T, in order, for counting labels, scales, dots and boxes.
template <class T>
std::vector<T> All(const ChartOps& ops)
{
    std::vector<T> found;
    for (const auto& op : ops)
        if (const auto* t = std::get_if<T>(&op))
            found.push_back(*t);
    return found;
}

// What the chart shows, one trace segment per column and colour: a clear empties it, a box
// blanks its columns, a line fills the column it starts in.
class Screen {
public:
    // Ops are replayed in order, so a clear or box only removes segments added before it. A box
    // erases columns x1 up to but not including x2, so a box from 0 to 1 blanks column 0 alone. A
    // line is keyed by its left end cast to int, so a later line from the same column and colour
    // replaces the earlier one.
    void Apply(const ChartOps& ops)
    {
        for (const auto& op : ops) {
            if (std::holds_alternative<ClearOp>(op))
                segments_.clear();
            if (const auto* b = std::get_if<BoxOp>(&op))
                for (int c = int(b->x1); c < int(b->x2); ++c) {
                    segments_.erase({c, kTrace1Color});
                    segments_.erase({c, kTrace2Color});
                }
            if (const auto* l = std::get_if<LineOp>(&op); l && IsTrace(l->color))
                segments_[{int(std::min(l->x1, l->x2)), l->color}] = {l->y1, l->y2};
        }
    }
    // Equal only when every column, colour and both end heights match.
    bool operator==(const Screen&) const = default;
    size_t size() const { return segments_.size(); }

private:
    // Key is (column, colour); the value is the segment's y1 and y2.
    std::map<std::pair<int, Color>, std::pair<double, double>> segments_;
};

// Runs Initialize and `count` Plot calls with values made by `value(i, trace)`.
struct Chart {
    SweepChart chart;
    Screen screen;
    // Ops of the most recent Plot only, emptied before each call in PlotMany.
    ChartOps last;

    // The Initialize ops go into the screen too, so both start from the state the chart draws.
    Chart()
    {
        ChartOps ops;
        chart.Initialize(ops);
        screen.Apply(ops);
    }
    template <class F>
    void PlotMany(int count, F value, int first = 1)
    {
        // Indices start at first, so PlotMany(1, Ramp, i) makes the i-th plot of a run with the
        // values it would have in a longer run.
        for (int i = first; i < first + count; ++i) {
            last.clear();
            chart.Plot(value(i, 0), value(i, 1), last);
            screen.Apply(last);
        }
    }
};

// Rises one volt per plot, with trace 1 forty volts above trace 0: plot 51 gives 211 and 251.
float Ramp(int i, int trace) { return 160.0f + i + 40.0f * trace; }

TEST(SweepChart, InitializeSetsLimitsScaleAndGrid)
{
    SweepChart chart;
    ChartOps ops;
    chart.Initialize(ops);
    EXPECT_EQ(chart.ScaleTop(), 300);
    EXPECT_EQ(chart.ScaleBottom(), 150);
    EXPECT_TRUE(chart.FirstPoint());
    EXPECT_EQ(chart.SlotIndex(), 0);
    const auto scales = All<ScaleOp>(ops);
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(scales[0].top, 300);
    EXPECT_EQ(scales[0].bottom, 150);
    EXPECT_EQ(All<LabelOp>(ops).size(), 5u);
    EXPECT_TRUE(TraceLines(ops).empty());
}

TEST(SweepChart, FirstPlotClearsAndSetsTwoDotsWithoutALine)
{
    Chart c;
    // 220.4 rounds to 220 and 180.5 up to 181; there is no earlier point, so only dots at x = 0
    // are expected.
    c.PlotMany(1, [](int, int t) { return t == 0 ? 220.4f : 180.5f; });
    ASSERT_FALSE(c.last.empty());
    EXPECT_TRUE(std::holds_alternative<ClearOp>(c.last.front()));
    EXPECT_TRUE(TraceLines(c.last).empty());
    const auto dots = All<PointOp>(c.last);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(std::tie(dots[0].x, dots[0].y, dots[0].color), std::make_tuple(0.0, 220.0, kTrace1Color));
    EXPECT_EQ(std::tie(dots[1].x, dots[1].y, dots[1].color), std::make_tuple(0.0, 181.0, kTrace2Color));
    EXPECT_EQ(c.chart.SlotIndex(), 1);
    EXPECT_FALSE(c.chart.FirstPoint());
    EXPECT_EQ(c.chart.LastValue(0), 220);
    EXPECT_EQ(c.chart.LastValue(1), 181);
}

TEST(SweepChart, SlotsRunFromZeroToFiftyThenWrapToOne)
{
    Chart c;
    std::vector<int> seen;
    for (int i = 1; i <= 53; ++i) {
        seen.push_back(c.chart.SlotIndex());
        c.PlotMany(1, Ramp, i);
    }
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(seen[i], i) << "plot " << i + 1;
    // After slot 50 the index goes to 1, not 0: plot 52 uses slot 1.
    EXPECT_EQ(seen[51], 1);
    EXPECT_EQ(seen[52], 2);
    EXPECT_EQ(c.chart.SlotIndex(), 3);
}

TEST(SweepChart, PlotsAtTheSeamBlankTheLeftColumnAndContinueFromSlotFifty)
{
    Chart c;
    c.PlotMany(50, Ramp);  // seen 0..49
    struct Step {
        int plot;
        double blankFrom;
        double lineFrom;
        double lineTo;
    };
    // Plot 51 writes slot 50, joining x 49 to 50 and blanking column 0; plot 52 wraps to slot 1,
    // drawing from x 0 to 1 and blanking column 1.
    const Step steps[] = {{51, 0, 49, 50}, {52, 1, 0, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "plot " << s.plot);
        const int16_t before0 = c.chart.LastValue(0);
        c.PlotMany(1, Ramp, s.plot);
        const auto boxes = All<BoxOp>(c.last);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].x1, s.blankFrom);
        EXPECT_EQ(boxes[0].x2, s.blankFrom + 1);
        // The box covers the whole default range, 150 to 300.
        EXPECT_EQ(boxes[0].y1, 150);
        EXPECT_EQ(boxes[0].y2, 300);
        EXPECT_EQ(boxes[0].color, kBlankColor);
        const auto lines = TraceLines(c.last);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].color, kTrace1Color);
        EXPECT_EQ(lines[1].color, kTrace2Color);
        EXPECT_EQ(lines[0].x1, s.lineFrom);
        EXPECT_EQ(lines[0].x2, s.lineTo);
        // The segment starts at the value plotted before, read before this call.
        EXPECT_EQ(lines[0].y1, before0);
        EXPECT_EQ(lines[0].y2, Ramp(s.plot, 0));
        EXPECT_EQ(lines[1].y2, Ramp(s.plot, 1));
    }
    // The 52nd line starts at the value stored in slot 50.
    EXPECT_EQ(c.chart.Sample(0, 50), Ramp(51, 0));
}

TEST(SweepChart, ABlankColumnFollowsThePenOnceWrapped)
{
    Chart c;
    c.PlotMany(60, Ramp);
    // Segments start in columns 0 to 49, which is 50 columns per trace; the box ahead of the pen
    // always blanks one of them, leaving 49.
    EXPECT_EQ(c.screen.size(), 2u * 49);
}

TEST(SweepChart, OverflowOnTheFirstPointLeavesTheChartClearedAndWaitingForIt)
{
    Chart c;
    c.PlotMany(5, Ramp);
    ChartOps cls;
    c.chart.Cls(cls);
    ChartOps ops;
    EXPECT_THROW(c.chart.Plot(1e6f, 200.0f, ops), PlotOverflow);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ClearOp>(ops[0]));
    EXPECT_TRUE(c.chart.FirstPoint());
    EXPECT_EQ(c.chart.SlotIndex(), 0);
    // Cls does not erase samples, so slot 0 still holds 161 from Ramp(1, 0).
    EXPECT_EQ(c.chart.Sample(0, 0), int16_t(Ramp(1, 0)));
}

TEST(SweepChart, OverflowOnTheSecondValueKeepsTheFirstAndDrawsNothing)
{
    Chart c;
    c.PlotMany(3, Ramp);  // seen 0..2
    const int16_t last0 = c.chart.LastValue(0);
    const int16_t last1 = c.chart.LastValue(1);
    const int16_t oldSlot3 = c.chart.Sample(1, 3);
    ChartOps ops;
    // Trace 0's 210 is stored in slot 3 and marked written before trace 1's NaN fails, so only
    // trace 1 and the drawing are skipped.
    EXPECT_THROW(c.chart.Plot(210.0f, std::nanf(""), ops), PlotOverflow);
    EXPECT_TRUE(ops.empty());
    EXPECT_EQ(c.chart.Sample(0, 3), 210);
    EXPECT_TRUE(c.chart.Written(0, 3));
    EXPECT_EQ(c.chart.Sample(1, 3), oldSlot3);
    EXPECT_FALSE(c.chart.Written(1, 3));
    EXPECT_EQ(c.chart.SlotIndex(), 3);
    EXPECT_EQ(c.chart.LastValue(0), last0);
    EXPECT_EQ(c.chart.LastValue(1), last1);
    // The next good call fills the same slot.
    c.PlotMany(1, Ramp, 4);
    EXPECT_EQ(c.chart.Sample(1, 3), int16_t(Ramp(4, 1)));
    EXPECT_EQ(c.chart.SlotIndex(), 4);
}

TEST(SweepChart, ClsOnlyClearsThePictureAndRestartsAtSlotZero)
{
    Chart c;
    c.PlotMany(20, Ramp);
    ChartOps scroll;
    ASSERT_TRUE(c.chart.ScrollChanged(50, 140, scroll).accepted);  // 250 / 160
    ChartOps ops;
    c.chart.Cls(ops);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ClearOp>(ops[0]));
    EXPECT_EQ(c.chart.ScaleTop(), 250);
    EXPECT_EQ(c.chart.ScaleBottom(), 160);
    EXPECT_EQ(c.chart.SlotIndex(), 0);
    EXPECT_TRUE(c.chart.FirstPoint());
    // Samples survive Cls: slots 0 to 19 still hold the Ramp values 161 to 180.
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_EQ(c.chart.Sample(0, slot), Ramp(slot + 1, 0)) << "slot " << slot;

    c.PlotMany(1, [](int, int) { return 200.0f; });
    EXPECT_EQ(c.chart.Sample(0, 0), 200);
    EXPECT_EQ(c.chart.SlotIndex(), 1);
}

TEST(SweepChart, ScrollChangeWithTopNotAboveBottomIsRefused)
{
    Chart c;
    c.PlotMany(10, Ramp);
    ChartOps ops;
    // Bars at 150 and 150 would give top 150 equal to bottom 150; the restore positions 0 and 150
    // are the bars for the unchanged 300/150 scale.
    const auto out = c.chart.ScrollChanged(150, 150, ops);
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(out.restorePosition0, 0);
    EXPECT_EQ(out.restorePosition1, 150);
    EXPECT_TRUE(ops.empty());
    EXPECT_EQ(c.chart.ScaleTop(), 300);
    EXPECT_EQ(c.chart.ScaleBottom(), 150);
}

TEST(SweepChart, AcceptedScrollChangeRelabelsRescalesRedrawsThenGrids)
{
    Chart c;
    c.PlotMany(10, Ramp);
    ChartOps ops;
    ASSERT_TRUE(c.chart.ScrollChanged(140, 150, ops).accepted);
    EXPECT_EQ(c.chart.ScaleTop(), 160);
    EXPECT_EQ(c.chart.ScaleBottom(), 150);
    const auto labels = All<LabelOp>(ops);
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(std::tie(labels[0].index, labels[0].caption), std::make_tuple(0, QString("160V")));
    EXPECT_EQ(std::tie(labels[1].index, labels[1].caption), std::make_tuple(1, QString("150V")));
    const char* grid[] = {"152V", "153V", "155V", "157V", "158V"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(labels[2 + i].caption, grid[i]);
    const auto scales = All<ScaleOp>(ops);
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(scales[0].top, 160);
    EXPECT_EQ(scales[0].bottom, 150);
    // The traces come back before the grid is laid over them.
    size_t lastTrace = 0, firstGrid = ops.size();
    // Records the last trace line and the first grid line, so every grid line must come after
    // every trace.
    for (size_t i = 0; i < ops.size(); ++i) {
        if (const auto* l = std::get_if<LineOp>(&ops[i])) {
            if (IsTrace(l->color))
                lastTrace = i;
            else
                firstGrid = std::min(firstGrid, i);
        }
    }
    EXPECT_LT(lastTrace, firstGrid);
    // Replaying the rescale's ops alone must give the same segments the plots left.
    Screen redrawn;
    redrawn.Apply(ops);
    EXPECT_EQ(redrawn, c.screen);
}

// A rescale has to show the same segments the Plot calls left on screen.
TEST(SweepChart, RedrawReproducesWhatThePlotsLeft)
{
    struct Run {
        const char* name;
        int plots;
        float (*value)(int, int);
    };
    const Run runs[] = {
        {"first sweep", 7, Ramp},
        {"wrapped", 60, Ramp},
        {"wrapped at the seam", 101, Ramp},
        // Plot 11 went to slot 10, the one about to be written again after 60 plots; a real
        // reading of 0 there must not make the redraw think the ring never wrapped.
        {"wrapped over a 0 V reading", 60,
         [](int i, int t) { return i == 11 && t == 0 ? 0.0f : Ramp(i, t); }},
    };
    // Each run uses a fresh chart, so runs do not share slots.
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        Chart c;
        c.PlotMany(run.plots, run.value);
        ChartOps ops;
        c.chart.RedrawTraces(ops);
        Screen redrawn;
        redrawn.Apply(ops);
        EXPECT_EQ(redrawn, c.screen);
    }
}

// Plot 1 stores 0 V in slot 0. After Cls and a rescale, the redraw must still show the previous
// run's 49 segments per trace, so that zero must not be read as an empty ring.
TEST(SweepChart, ScrollAfterClsRedrawsThePreviousRunEvenOverAZeroInSlotZero)
{
    Chart c;
    c.PlotMany(60, [](int i, int t) { return i == 1 ? 0.0f : Ramp(i, t); });
    ChartOps cls;
    c.chart.Cls(cls);
    ChartOps ops;
    ASSERT_TRUE(c.chart.ScrollChanged(0, 100, ops).accepted);
    EXPECT_EQ(TraceLines(ops).size(), 2u * 49);
}

}  // namespace
}  // namespace quorvel::plot
