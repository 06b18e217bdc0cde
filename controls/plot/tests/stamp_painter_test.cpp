#include "chart_surface.h"
#include "sample.h"
#include "stamp_painter.h"
#include "sweep_chart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace quorvel::plot {
namespace {

// One picture box with its nine labels, as the control lays them out.
struct Board {
    QWidget parent;
    std::unique_ptr<frame::DrawingSurface> surface;
    std::vector<std::unique_ptr<frame::LabelElement>> owned;
    frame::LabelArray labels;

    Board()
    {
        surface = std::make_unique<frame::DrawingSurface>(&parent, QStringLiteral("PicPlot"));
        surface->Move(360, 120, 4500, 2700);
        surface->SetBackColor(0);
        for (int i = 0; i < 9; ++i) {
            owned.push_back(std::make_unique<frame::LabelElement>(&parent, QStringLiteral("Label1"), i));
            labels.Put(i, owned.back().get());
        }
    }
    QString Captions() const
    {
        QStringList all;
        for (int i = 0; i < 9; ++i)
            all << labels(i).Caption();
        return all.join(' ');
    }
};

// "" when equal, else where they first differ.
std::string FirstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        QString::number(a.pixel(x, y), 16).toStdString() + " not " +
                        QString::number(b.pixel(x, y), 16).toStdString();
    return count ? first + ", " + std::to_string(count) + " pixels in all" : "";
}

// Small, repeatable, and wide enough to reach past both limits of any scale used below.
class Numbers {
public:
    uint32_t Next() { return state_ = state_ * 1664525u + 1013904223u; }
    float Volts(int lo, int hi) { return float(lo + int(Next() >> 8) % (hi - lo + 1)); }

private:
    uint32_t state_ = 12345;
};

// The stamps must leave every pixel and caption exactly as painting each stroke does, through
// wraps, rescales that bring old traces back, clears, failed steps, values far off the chart
// and pens at both side edges: the picture is compared after every single call.
TEST(StampPainter, LeavesThePictureExactlyAsStrokeByStrokePainting)
{
    Board reference, stamped;
    StampPainter painter;
    SweepChart chart;
    Numbers numbers;

    auto apply = [&](const ChartOps& ops, const char* what, int step) {
        ApplyChartOps(ops, *reference.surface, reference.labels);
        painter.Apply(ops, *stamped.surface, stamped.labels);
        ASSERT_EQ(FirstDifference(stamped.surface->Image(), reference.surface->Image()), "")
            << what << " at step " << step;
        ASSERT_EQ(stamped.Captions(), reference.Captions()) << what << " at step " << step;
    };
    {
        ChartOps ops;
        chart.Initialize(ops);
        apply(ops, "initialize", 0);
    }
    for (int step = 1; step <= 1500; ++step) {
        const uint32_t pick = numbers.Next() >> 24;
        ChartOps ops;
        if (pick < 4) {
            chart.Cls(ops);
            apply(ops, "cls", step);
        } else if (pick < 12) {
            const int upper = int(numbers.Next() >> 8) % 300, lower = int(numbers.Next() >> 8) % 301;
            const ScrollOutcome out = chart.ScrollChanged(upper, lower, ops);
            apply(ops, out.accepted ? "rescale" : "refused rescale", step);
        } else if (pick < 16) {
            try {
                chart.Plot(numbers.Volts(100, 300), 1e6f, ops);
            } catch (const PlotOverflow&) {
            }
            apply(ops, "failed plot", step);
        } else {
            // Mostly a steady mains with small moves, where stamps are reused; sometimes a
            // jump anywhere, including far above and below the chart.
            const bool jump = pick > 230;
            const float p1 = jump ? numbers.Volts(-400, 900) : numbers.Volts(226, 231);
            const float p2 = jump ? numbers.Volts(-400, 900) : numbers.Volts(198, 202);
            chart.Plot(p1, p2, ops);
            apply(ops, "plot", step);
        }
        if (HasFatalFailure())
            return;
    }
}

// Faster than FirstDifference for a long run; rows only, as the padding is never drawn.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    const size_t row = size_t(a.width()) * sizeof(QRgb);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row) != 0)
            return false;
    return true;
}

// Trace segments share stamps between heights as well as columns. Smooth waves at scales that
// put the traces across y = 32, 64 and 128 (where the painter's rounding changes) and across
// both edges, one sweep after another, must leave the picture as painting does after every step.
TEST(StampPainter, SegmentsMovedUpAndDownKeepThePaintersPixels)
{
    struct Scale {
        int upper, lower;  // bar positions
    };
    const Scale scales[] = {{0, 150}, {60, 160}, {0, 300}, {130, 170}, {100, 250}, {20, 290}};
    Board reference, stamped;
    StampPainter painter;
    SweepChart chart;
    int step = 0;
    auto apply = [&](const ChartOps& ops) {
        ApplyChartOps(ops, *reference.surface, reference.labels);
        painter.Apply(ops, *stamped.surface, stamped.labels);
        ++step;
        ASSERT_TRUE(SamePixels(stamped.surface->Image(), reference.surface->Image()))
            << "step " << step << ": " << FirstDifference(stamped.surface->Image(), reference.surface->Image());
    };
    {
        ChartOps ops;
        chart.Initialize(ops);
        apply(ops);
    }
    for (const Scale& scale : scales) {
        ChartOps rescale;
        ASSERT_TRUE(chart.ScrollChanged(scale.upper, scale.lower, rescale).accepted);
        apply(rescale);
        const double middle = 300 - (scale.upper + scale.lower) / 2.0, swing = (scale.lower - scale.upper) * 0.6;
        for (int i = 0; i < 400 && !HasFatalFailure(); ++i) {
            ChartOps ops;
            chart.Plot(float(middle + swing * std::sin(i / 6.0)), float(middle + swing * std::cos(i / 4.3)), ops);
            apply(ops);
        }
        if (HasFatalFailure())
            return;
    }
}

// A stamp made at one column can be a pixel off at another: where an edge of the picture clips
// the stroke, and where x crosses a power of two (the painter's arithmetic rounds differently
// there). Each case draws one shape at two places that only one of those tells apart.
TEST(StampPainter, StrokesMovedWhereThePainterRoundsDifferentlyKeepTheirOwnPixels)
{
    struct Case {
        const char* name;
        ChartOps ops;
    };
    const Case cases[] = {
        {"along the bottom edge",
         {WidthOp{2}, LineOp{48, 180, 54, 180, kTrace2Color}, LineOp{36, 180, 42, 180, kTrace2Color}}},
        {"along the top edge",
         {WidthOp{2}, LineOp{48, 0, 54, 0.5, kTrace1Color}, LineOp{36, 0, 42, 0.5, kTrace1Color}}},
        {"out through the bottom",
         {WidthOp{2}, LineOp{70, 150, 76, 900, kTrace1Color}, LineOp{82, 150, 88, 900, kTrace1Color}}},
        {"dots on the edge", {WidthOp{2}, PointOp{40, 179.5, kTrace2Color}, PointOp{52, 179.5, kTrace2Color}}},
        {"either side of x = 128",
         {WidthOp{2}, LineOp{120, 81.34615384615384, 126, 81.34615384615384, kTrace2Color},
          LineOp{132, 81.34615384615384, 138, 81.34615384615384, kTrace2Color}}},
    };
    for (const auto& c : cases) {
        Board reference, stamped;
        StampPainter painter;
        ApplyChartOps(c.ops, *reference.surface, reference.labels);
        painter.Apply(c.ops, *stamped.surface, stamped.labels);
        EXPECT_EQ(FirstDifference(stamped.surface->Image(), reference.surface->Image()), "") << c.name;
    }
}

// The same holds up and down: a shape drawn where its y crosses a power of two and again
// where it does not covers different pixels, though it is the same shape moved by whole pixels.
TEST(StampPainter, StrokesMovedUpOrDownWhereThePainterRoundsDifferentlyKeepTheirOwnPixels)
{
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        int move;  // pixels down to the second copy
    };
    const Case cases[] = {
        {"upright, either side of y = 128", 56, 120.27272727272728, 56, 115.36363636363637, 24},
    };
    for (const auto& c : cases) {
        const ChartOps ops{WidthOp{2}, LineOp{c.x1, c.y1, c.x2, c.y2, kTrace1Color},
                           LineOp{c.x1, c.y1 + c.move, c.x2, c.y2 + c.move, kTrace1Color}};
        Board reference, stamped;
        StampPainter painter;
        ApplyChartOps(ops, *reference.surface, reference.labels);
        painter.Apply(ops, *stamped.surface, stamped.labels);
        EXPECT_EQ(FirstDifference(stamped.surface->Image(), reference.surface->Image()), "") << c.name;
    }
}

// A clear makes a new picture; strokes after it, in the same call, belong in that one.
TEST(StampPainter, StrokesAfterAClearInTheSameCallLandInTheNewPicture)
{
    const ChartOps ops{WidthOp{2}, LineOp{100, 90, 106, 95, kTrace1Color}, ClearOp{},
                       LineOp{40, 30, 46, 32, kTrace2Color}, BoxOp{150, 0, 156, 180, kTrace1Color}};
    Board reference, stamped;
    StampPainter painter;
    ApplyChartOps(ops, *reference.surface, reference.labels);
    painter.Apply(ops, *stamped.surface, stamped.labels);
    EXPECT_EQ(FirstDifference(stamped.surface->Image(), reference.surface->Image()), "");
}

// Counts the paint events a widget receives.
class Paints : public QObject {
public:
    explicit Paints(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// The stamps go straight into the picture, past the painter that would have asked for a
// repaint: without one the window would go on showing the chart as it was.
TEST(StampPainter, LayingStampsRepaintsThePictureOnScreen)
{
    Board board;
    board.parent.resize(400, 250);
    board.parent.show();
    QCoreApplication::processEvents();
    StampPainter painter;
    Paints paints(board.surface->Widget());
    painter.Apply({WidthOp{2}, LineOp{100, 90, 106, 95, kTrace1Color}}, *board.surface, board.labels);
    QCoreApplication::processEvents();
    EXPECT_GT(paints.count, 0);
}

}  // namespace
}  // namespace quorvel::plot
