/*
 * Checks that DrawGrid emits fourteen ops for a grid: a dash-dot style and 1-pixel width, then
 * five line and label pairs from the lowest line up, then solid style and 2-pixel width for the
 * traces. A span too wide for 16 bits must throw PlotOverflow instead.
 */
#include "grid.h"
#include "sample.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::plot {
namespace {

// One table row: the limits passed to DrawGrid and each grid line's expected height and caption.
struct GridCase {
    int16_t top;
    int16_t bottom;
    std::array<double, 5> lines;         // lowest first
    std::array<const char*, 5> labels;   // Label1(8) down to Label1(4)
};

TEST(DrawGrid, PlacesFiveDashDotLinesAndLabelsThemBottomUp)
{
    // Lines sit at sixths of the span above the bottom limit: for 160/150 the step is 10/6 ≈
    // 1.6667, giving 151.6667 up to 158.3333, with captions in whole volts.
    const GridCase cases[] = {
        {300, 150, {175, 200, 225, 250, 275}, {"175V", "200V", "225V", "250V", "275V"}},
        {160, 150, {151.6667, 153.3333, 155, 156.6667, 158.3333},
         {"152V", "153V", "155V", "157V", "158V"}},
        // Exact halves: the label rounds away from zero, not to even.
        {3, 0, {0.5, 1, 1.5, 2, 2.5}, {"1V", "1V", "2V", "2V", "3V"}},
        {300, 0, {50, 100, 150, 200, 250}, {"50V", "100V", "150V", "200V", "250V"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limits " << c.top << "/" << c.bottom);
        ChartOps ops;
        DrawGrid(c.top, c.bottom, ops);
        ASSERT_EQ(ops.size(), 14u);
        EXPECT_EQ(std::get<StyleOp>(ops[0]).style, LineStyle::DashDot);
        EXPECT_EQ(std::get<WidthOp>(ops[1]).pixels, 1);
        for (int i = 0; i < 5; ++i) {
            // Ops alternate from index 2, with the line at 2 + 2i and its label at 3 + 2i, so the
            // last pair ends at ops[11].
            const auto& line = std::get<LineOp>(ops[2 + 2 * i]);
            EXPECT_EQ(line.x1, 0);
            EXPECT_EQ(line.x2, 50);
            EXPECT_EQ(line.y1, line.y2);
            EXPECT_NEAR(line.y1, c.lines[i], 1e-3);
            EXPECT_EQ(line.color, kGridColor);
            const auto& label = std::get<LabelOp>(ops[3 + 2 * i]);
            EXPECT_EQ(label.index, 8 - i);
            EXPECT_EQ(label.caption, QString::fromLatin1(c.labels[i]));
        }
        // The traces that follow are drawn solid and 2 pixels wide again.
        EXPECT_EQ(std::get<StyleOp>(ops[12]).style, LineStyle::Solid);
        EXPECT_EQ(std::get<WidthOp>(ops[13]).pixels, 2);
    }
}

TEST(DrawGrid, SpanBeyond16BitsIsAnOverflow)
{
    ChartOps ops;
    // 32767 - (-32768) = 65535 does not fit in int16_t.
    EXPECT_THROW(DrawGrid(32767, -32768, ops), PlotOverflow);
}

}  // namespace
}  // namespace quorvel::plot
