/*
 * Tests the two-trace plot control from outside, as its host would. Each test builds a fresh
 * control through the class registry, calls Plot and Cls by their dispatch ids, and moves the
 * scroll bars directly. It checks results by grabbing the widget's pixels, cropped to the picture
 * box, and by reading Label1 captions from the JSON the control gives of its elements. The picture
 * is 300 by 180 pixels for 50 slots, so each slot is 6 pixels wide; the default 300 to 150 V range
 * gives 1.2 pixels a volt.
 */
#include "ctl_plot2.h"

#include <frame/class_table.h>
#include <frame/registry.h>
#include <test_host.h>

#include <QDir>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::plot {
namespace {

using testhost::ControlRef;
using testhost::TestSite;

// Where PicPlot lies on the control's surface, and its size, in pixels.
constexpr int kPicLeft = 24, kPicTop = 8, kPicWidth = 300, kPicHeight = 180;

// The trace tests allow some slack in each channel, so a pixel the pen's edge has blended still
// counts. The grid test asks for exact channel values.
bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsGreen(QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60; }
bool IsGrid(QRgb c) { return qRed(c) == 0xC0 && qGreen(c) == 0xC0 && qBlue(c) == 0; }
bool IsTrace(QRgb c) { return IsRed(c) || IsGreen(c); }

class PlotControl : public ::testing::Test {
protected:
    // A failed ASSERT here ends the test before its body runs, so no test ever sees a control that
    // did not start.
    void SetUp() override
    {
        const auto* reg = frame::FindRegistration(QStringLiteral("CtlPlot2_"));
        const auto* row = frame::FindClassByName(QStringLiteral("CtlPlot2_"));
        ASSERT_NE(reg, nullptr);
        ASSERT_NE(row, nullptr);
        frame::Control* control = reg->factory(*row, &site_);
        ctl_.p = control;
        ErrorInfo error;
        ASSERT_TRUE(control->Start(&error)) << error.description.toStdString();
    }

    // The error number is zeroed when Invoke succeeds, so callers can compare against 0 as well as
    // against an err code.
    ErrorInfo Invoke(DispId id, std::vector<Variant> args)
    {
        ErrorInfo error;
        Variant result;
        const bool ok = ctl_->Invoke(id, InvokeKind::Method, args.data(), int32_t(args.size()), &result, &error);
        if (ok)
            error.number = 0;
        return error;
    }
    int Plot(float p1, float p2) { return Invoke(kPlotDispId, {Variant::R4(p1), Variant::R4(p2)}).number; }
    int Cls() { return Invoke(kClsDispId, {}).number; }

    // The whole widget is grabbed, then cropped, so pixel coordinates in the tests count from the
    // picture box's top-left corner.
    QImage Chart() const
    {
        return ctl_->Widget()->grab().toImage().copy(kPicLeft, kPicTop, kPicWidth, kPicHeight);
    }

    // Element 0 is the upper bar.
    QScrollBar* Bar(int index) const
    {
        // The two bars are told apart only by height: the one whose top lies above 50 pixels is
        // element 0. Returns null when neither matches.
        for (auto* bar : ctl_->Widget()->findChildren<QScrollBar*>())
            if ((bar->geometry().top() < 50) == (index == 0))
                return bar;
        return nullptr;
    }

    // A missing label returns a placeholder naming the index, so a failed comparison shows which
    // label was absent.
    QString Caption(int index) const
    {
        const auto all = QJsonDocument::fromJson(ctl_->DescribeElements().toUtf8()).array();
        for (const auto& v : all) {
            const auto o = v.toObject();
            if (o[QStringLiteral("name")] == QStringLiteral("Label1") && o[QStringLiteral("index")] == index)
                return o[QStringLiteral("caption")].toString();
        }
        return QStringLiteral("<no Label1(%1)>").arg(index);
    }

    // Looks down the single column x, from y0 to y1 inclusive.
    static bool AnyIn(const QImage& img, int x, int y0, int y1, bool (*match)(QRgb))
    {
        for (int y = y0; y <= y1; ++y)
            if (match(img.pixel(x, y)))
                return true;
        return false;
    }

    // The column range is clamped to the image, and every row is counted.
    static int CountIn(const QImage& img, int x0, int x1, bool (*match)(QRgb))
    {
        int n = 0;
        for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x)
            for (int y = 0; y < img.height(); ++y)
                n += match(img.pixel(x, y));
        return n;
    }

    // Members are destroyed in reverse order, so ctl_ goes before the site it was created with.
    TestSite site_;
    ControlRef ctl_;
};

// The lowercase "cls" resolves to Cls's id, and a Plot call with one argument is refused for its
// argument count.
TEST_F(PlotControl, BindsItsMembersAndHoldsItsSize)
{
    EXPECT_EQ(ctl_->IdOfName(QStringLiteral("Plot")), 0x60030000);
    EXPECT_EQ(ctl_->IdOfName(QStringLiteral("cls")), 0x60030003);
    ErrorInfo error;
    // The control keeps its own extent whatever size is asked for.
    ctl_->SetExtent(9000, 1000, &error);
    int32_t w = 0, h = 0;
    ctl_->GetExtent(&w, &h);
    EXPECT_EQ(w, 5145);  // 5150 twips land on 343 whole pixels
    EXPECT_EQ(h, 3000);
    EXPECT_EQ(Invoke(kPlotDispId, {Variant::R4(1)}).number, err::WrongArgumentCount);
}

TEST_F(PlotControl, NewChartShowsLimitsGridAndInteractiveBars)
{
    // Labels 0 and 1 carry the limits. The grid labels run backwards, on Label1(9 - i): with a 150
    // V range in 25 V bands, 175 V sits on label 8 and 275 V on label 4.
    const char* expected[] = {"300V", "150V", "0", "50", "275V", "250V", "225V", "200V", "175V"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Caption(i), expected[i]) << "Label1(" << i << ")";
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(Bar(i), nullptr);
        EXPECT_EQ(Bar(i)->minimum(), 0);
        EXPECT_EQ(Bar(i)->maximum(), 300);
        EXPECT_EQ(Bar(i)->singleStep(), 5);
        EXPECT_EQ(Bar(i)->pageStep(), 25);
        EXPECT_TRUE(Bar(i)->isEnabled());
    }
    // A bar's position is 300 minus its limit: 300 - 300 = 0 and 300 - 150 = 150.
    EXPECT_EQ(Bar(0)->value(), 0);
    EXPECT_EQ(Bar(1)->value(), 150);
    // 175 V lies 125 V below the top of a 150 V range: row 150 of 180.
    const QImage chart = Chart();
    int gridPixels = 0;
    for (int x = 0; x < kPicWidth; ++x)
        gridPixels += IsGrid(chart.pixel(x, 150));
    EXPECT_GT(gridPixels, 100);
    EXPECT_LT(gridPixels, kPicWidth);  // dash-dot, not solid
    EXPECT_EQ(CountIn(chart, 0, kPicWidth - 1, IsTrace), 0);
}

TEST_F(PlotControl, FirstPlotSetsTwoDotsAtTheLeftEdge)
{
    ASSERT_EQ(Plot(200, 250), 0);
    const QImage chart = Chart();
    EXPECT_TRUE(IsRed(chart.pixel(0, 120)));   // (300 - 200) * 1.2
    EXPECT_TRUE(IsGreen(chart.pixel(0, 60)));  // (300 - 250) * 1.2
    EXPECT_EQ(CountIn(chart, 3, kPicWidth - 1, IsTrace), 0) << "no line yet";
}

// After 51 plots the pen has wrapped to slot 1, so the blank column sits at column 0, pixels 0 to
// 6.
TEST_F(PlotControl, WrappedSweepContinuesAtTheLeftEdgeBehindABlankColumn)
{
    for (int i = 0; i < 51; ++i)  // slots 0..50
        ASSERT_EQ(Plot(200, 250), 0);
    QImage chart = Chart();
    EXPECT_TRUE(IsRed(chart.pixel(297, 120))) << "segment 49 to 50";
    EXPECT_EQ(CountIn(chart, 1, 4, IsTrace), 0) << "column 0..1 blanked ahead of the pen";
    EXPECT_GT(CountIn(chart, 7, 10, IsTrace), 0) << "column 1..2 still shows the first sweep";

    // Slot 1 is drawn from x = 0 with slot 50's value, and the blank moves to column 1, pixels 6
    // to 12. The value 275 lands on row (300 - 275) * 1.2 = 30.
    ASSERT_EQ(Plot(275, 175), 0);  // slot 1 again, drawn from slot 50's value
    chart = Chart();
    EXPECT_GT(CountIn(chart, 1, 4, IsRed), 0);
    EXPECT_GT(CountIn(chart, 1, 4, IsGreen), 0);
    EXPECT_TRUE(IsRed(chart.pixel(6, 30))) << "new value 275 at x = 1";
    EXPECT_EQ(CountIn(chart, 8, 10, IsTrace), 0) << "column 1..2 blanked now";
}

// A top equal to the bottom is refused, so the bar returns to its old position and nothing is
// relabelled.
TEST_F(PlotControl, RescaleIsRefusedUnlessTopStaysAboveBottom)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Plot(155, 152), 0);
    Bar(0)->setValue(150);  // top 150 on bottom 150
    EXPECT_EQ(Bar(0)->value(), 0);
    EXPECT_EQ(Bar(1)->value(), 150);
    EXPECT_EQ(Caption(0), "300V");
    EXPECT_EQ(Caption(4), "275V");

    Bar(0)->setValue(140);
    // With a 10 V range each band is 1.67 V, so the labels round 151.67, 153.33, 156.67 and 158.33
    // to 152, 153, 157 and 158.
    const char* expected[] = {"160V", "150V", "0", "50", "158V", "157V", "155V", "153V", "152V"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Caption(i), expected[i]) << "Label1(" << i << ")";
    const QImage chart = Chart();
    // 155 V is midway between 160 and 150 now, and the traces were redrawn at that scale.
    EXPECT_TRUE(AnyIn(chart, 30, 87, 93, IsRed));
    EXPECT_TRUE(AnyIn(chart, 30, 141, 147, IsGreen));  // (160 - 152) * 18
    int grid = 0;
    for (int x = 60; x < kPicWidth; ++x)
        grid += IsGrid(chart.pixel(x, 90));
    EXPECT_GT(grid, 100) << "grid line at 155 V";
}

// A 20 V range over 180 rows is 9 rows a volt.
TEST_F(PlotControl, SamplesRoundHalvesUpNotToEven)
{
    Bar(1)->setValue(160);  // bottom 140
    Bar(0)->setValue(140);  // top 160: 9 pixels a volt
    // 150.5 becomes 151, 150.49f becomes 150, and 149.5 becomes 150. So red sits on row (160 -
    // 151) * 9 = 81, green on row 90, and rows 84 to 87 stay empty.
    ASSERT_EQ(Plot(150.5f, 150.49f), 0);
    ASSERT_EQ(Plot(150.5f, 149.5f), 0);
    const QImage chart = Chart();
    // Both traces run flat from x = 0 to 1: red on 151 V, green on 150 V.
    for (int x : {2, 3, 4}) {
        EXPECT_TRUE(AnyIn(chart, x, 80, 82, IsRed)) << "x " << x;
        EXPECT_TRUE(AnyIn(chart, x, 89, 91, IsGreen)) << "x " << x;
        EXPECT_FALSE(AnyIn(chart, x, 84, 87, IsTrace)) << "x " << x;
    }
}

TEST_F(PlotControl, ClsBlanksTheChartButKeepsSamplesAndLimits)
{
    Bar(1)->setValue(300);  // bottom 0
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Plot(100, 200), 0);
    ASSERT_EQ(Cls(), 0);
    // After Cls every pixel of the picture is black, while the captions still show the limits and
    // the 50 V grid band of a 300 V range.
    EXPECT_EQ(CountIn(Chart(), 0, kPicWidth - 1, [](QRgb c) { return c != qRgb(0, 0, 0); }), 0);
    EXPECT_EQ(Caption(1), "0V");
    EXPECT_EQ(Caption(8), "50V");

    // The samples outlive Cls, so the redraw a rescale makes shows them again.
    Bar(0)->setValue(5);  // a rescale brings the previous run back
    EXPECT_GT(CountIn(Chart(), 60, 100, IsRed), 0);

    ASSERT_EQ(Plot(250, 50), 0);  // a new run starts again at the left edge with two dots
    const QImage chart = Chart();
    EXPECT_TRUE(IsRed(chart.pixel(0, int(std::lround((295 - 250) * 180.0 / 295)))));
    EXPECT_EQ(CountIn(chart, 3, kPicWidth - 1, IsTrace), 0);
}

// 40000 does not fit a 16-bit sample, and NaN fails the range test too. Both report Overflow.
TEST_F(PlotControl, OverflowRaisesErrorSixAndLeavesTheBarsUsable)
{
    ASSERT_EQ(Plot(200, 170), 0);
    ASSERT_EQ(Plot(210, 180), 0);
    // The sample is stored before the pen advances, so a throw leaves the pen on slot 2. The next
    // good plot then draws column 1 to 2, pixels 6 to 12.
    EXPECT_EQ(Plot(210, 40000), err::Overflow);
    EXPECT_TRUE(Bar(0)->isEnabled());
    EXPECT_TRUE(Bar(1)->isEnabled());
    EXPECT_EQ(Plot(std::nanf(""), 0), err::Overflow);

    Bar(0)->setValue(50);  // the operator can still rescale
    EXPECT_EQ(Caption(0), "250V");

    // The failed calls did not advance the pen: the next sample lands at x = 2.
    ASSERT_EQ(Plot(220, 190), 0);
    const QImage chart = Chart();
    EXPECT_GT(CountIn(chart, 7, 11, IsRed), 0);
    EXPECT_EQ(CountIn(chart, 14, kPicWidth - 1, IsTrace), 0);
}

// Notes each enable or disable of a bar as it happens: "0-" for the upper bar disabled.
class EnabledChanges : public QObject {
public:
    EnabledChanges(QScrollBar* upper, QScrollBar* lower) : upper_(upper)
    {
        upper->installEventFilter(this);
        lower->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::EnabledChange) {
            auto* bar = static_cast<QScrollBar*>(watched);
            seen.append(QStringLiteral("%1%2").arg(bar == upper_ ? 0 : 1).arg(bar->isEnabled() ? '+' : '-'));
        }
        // Returning false lets each event through to the bar unchanged.
        return false;
    }
    QStringList seen;

private:
    QScrollBar* upper_;
};

// Three plots give three identical groups of four changes, the last from a call that failed.
TEST_F(PlotControl, BarsAreDisabledForTheLengthOfEachPlot)
{
    EnabledChanges changes(Bar(0), Bar(1));
    ASSERT_EQ(Plot(200, 170), 0);
    ASSERT_EQ(Plot(210, 180), 0);
    EXPECT_EQ(Plot(210, 40000), err::Overflow);
    // Upper then lower bar off, and both back on in the same order, also after the failure.
    EXPECT_EQ(changes.seen.join(' ').toStdString(), "0- 1- 0+ 1+ 0- 1- 0+ 1+ 0- 1- 0+ 1+");
}

// A failing first point has already queued its clear before the value is checked, so the old run
// disappears. The first-point flag is still set, so the next call starts a new sweep.
TEST_F(PlotControl, FailedFirstPointStillClearsAndWaitsForANewSweep)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Plot(200, 200), 0);
    ASSERT_EQ(Cls(), 0);
    Bar(0)->setValue(5);  // redraws the old run
    ASSERT_GT(CountIn(Chart(), 0, kPicWidth - 1, IsTrace), 0);
    EXPECT_EQ(Plot(-1e9f, 200), err::Overflow);
    EXPECT_EQ(CountIn(Chart(), 0, kPicWidth - 1, IsTrace), 0);
    ASSERT_EQ(Plot(200, 200), 0);
    EXPECT_EQ(CountIn(Chart(), 3, kPicWidth - 1, IsTrace), 0) << "the next call is a first point";
}

// Sixty plots fill slots 0 to 50, then wrap to slots 1 to 9, leaving the pen at slot 10.
TEST_F(PlotControl, RescaleAfterARealZeroStillDrawsTheWholeRing)
{
    Bar(1)->setValue(300);  // bottom 0, so a 0 V reading is on the chart
    for (int i = 1; i <= 60; ++i)  // plot 11 went to slot 10, the one the pen reaches next
        ASSERT_EQ(Plot(i == 11 ? 0.0f : 230.0f, 120.0f), 0);
    // Slot 10 holds 0 V, but its written mark still shows the ring has wrapped. So the redraw
    // starts at the oldest sample and covers every column except the pen's.
    Bar(1)->setValue(295);
    const QImage chart = Chart();
    for (int slot : {20, 30, 45})
        EXPECT_GT(CountIn(chart, slot * 6 + 1, slot * 6 + 4, IsRed), 0) << "column " << slot;
    EXPECT_EQ(CountIn(chart, 9 * 6 + 2, 9 * 6 + 4, IsTrace), 0) << "the blank column at the pen";
}

// Sixty-four samples of two slow waves wrap the sweep once. The grab is saved as a PNG under a
// test-output directory, for looking at by eye.
TEST_F(PlotControl, RendersASweepToPng)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(Plot(float(225 + 60 * std::sin(i / 6.0)), float(200 + 30 * std::cos(i / 4.0))), 0);
    const QImage shot = ctl_->Widget()->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(343, 200));
    EXPECT_GT(CountIn(shot, 0, shot.width() - 1, IsRed), 200);
    EXPECT_GT(CountIn(shot, 0, shot.width() - 1, IsGreen), 200);
    const QString dir = qEnvironmentVariable("KESTRIN_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/test-output/plot");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/ctlplot2_sweep.png")));
}

}  // namespace
}  // namespace quorvel::plot
