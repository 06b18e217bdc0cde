// Folding rows into the chart's points: what is joined, what is broken, what is shaded.
#include <gtest/gtest.h>

#include "chart_series.h"

namespace kestrin::history {
namespace {

constexpr int64_t kT0 = 1'765'000'000'000;
const int kVi0 = ReadingIndex("vi0");

StoredRow Full(int64_t t, double vi0, int conditions = 0)
{
    StoredRow r;
    r.timeMs = t;
    r.link = LinkState::Ok;
    r.conditions = conditions;
    for (int i : ChartReadings())
        r.mean[i] = r.min[i] = r.max[i] = 1;
    r.mean[kVi0] = r.min[kVi0] = r.max[kVi0] = vi0;
    return r;
}

StoredRow Lost(int64_t t)
{
    StoredRow r;
    r.timeMs = t;
    r.link = LinkState::Lost;
    r.samples = 0;
    return r;
}

const ChartLine& InputL1(const ChartData& d)
{
    return *std::find_if(d.lines.begin(), d.lines.end(), [](const ChartLine& l) { return l.reading == kVi0; });
}

TEST(ChartSeries, FoldsRowsIntoColumnsWithTheirRange)
{
    // An hour of 2 s rows into 60 columns: a point a minute, each with its minimum and maximum.
    ChartBuilder b(kT0, kT0 + 3'600'000, 60);
    for (int64_t t = kT0; t < kT0 + 3'600'000; t += 2000)
        b.Add(Full(t, 200 + (t - kT0) / 2000 % 30));
    const ChartData d = b.Finish();
    const ChartLine& line = InputL1(d);
    ASSERT_EQ(line.segments.size(), 1u);
    ASSERT_EQ(line.segments[0].size(), 60u);
    const ChartPoint& p = line.segments[0][0];
    EXPECT_EQ(p.min, 200);
    EXPECT_EQ(p.max, 229);
    EXPECT_DOUBLE_EQ(p.mean, 214.5);
    EXPECT_TRUE(d.bands);
    EXPECT_TRUE(d.spans.empty());
}

TEST(ChartSeries, BreaksLinesAtLossesAndQuietStretchesAndShadesThem)
{
    ChartBuilder b(kT0, kT0 + 600'000, 1000);  // finer than the rows: one point per row
    b.Add(Full(kT0, 220));
    b.Add(Full(kT0 + 2000, 0, kMainsFailed));
    b.Add(Full(kT0 + 4000, 0, kMainsFailed));
    b.Add(Lost(kT0 + 6000));
    b.Add(Lost(kT0 + 8000));
    b.Add(Full(kT0 + 10'000, 221));
    b.Add(Full(kT0 + 300'000, 222));  // the monitor was not running in between
    const ChartData d = b.Finish();
    const ChartLine& line = InputL1(d);
    ASSERT_EQ(line.segments.size(), 3u);
    EXPECT_EQ(line.segments[0].size(), 3u);
    EXPECT_EQ(line.segments[1].size(), 1u);
    EXPECT_EQ(line.segments[2].size(), 1u);
    EXPECT_FALSE(d.bands) << "no point stands for more than one reading";
    ASSERT_EQ(d.spans.size(), 2u);
    EXPECT_EQ(d.spans[0].kind, ChartSpan::MainsFailure);
    EXPECT_EQ(d.spans[0].fromMs, kT0 + 2000);
    EXPECT_EQ(d.spans[0].toMs, kT0 + 6000);
    EXPECT_EQ(d.spans[1].kind, ChartSpan::LinkLost);
    EXPECT_EQ(d.spans[1].fromMs, kT0 + 6000);
    EXPECT_EQ(d.spans[1].toMs, kT0 + 10'000);
}

TEST(ChartSeries, WeightsEachMeanByTheReadingsBehindIt)
{
    // Two minute rows in one column: thirty refreshes each, but the first minute's input
    // voltage came from ten of them only.
    ChartBuilder b(kT0, kT0 + 3'600'000, 10);
    StoredRow few = Full(kT0, 100), many = Full(kT0 + 60'000, 200);
    for (StoredRow* r : {&few, &many}) {
        r->minute = true;
        r->samples = 30;
        r->count.fill(30);
    }
    few.count[kVi0] = 10;
    b.Add(few);
    b.Add(many);
    const ChartData d = b.Finish();
    ASSERT_EQ(InputL1(d).segments.size(), 1u);
    ASSERT_EQ(InputL1(d).segments[0].size(), 1u);
    EXPECT_DOUBLE_EQ(InputL1(d).segments[0][0].mean, (10 * 100.0 + 30 * 200.0) / 40);
}

TEST(ChartSeries, JoinsTheShortestGapsPastTheSegmentLimit)
{
    ChartBuilder b(kT0, kT0 + 100 * 60'000, 10'000);
    for (int i = 0; i < 60; ++i) {
        b.Add(Full(kT0 + i * 60'000, 220));
        b.Add(Lost(kT0 + i * 60'000 + 2000));
    }
    const ChartData d = b.Finish();
    EXPECT_EQ(InputL1(d).segments.size(), kMostSegments);
    size_t points = 0;
    for (const auto& s : InputL1(d).segments)
        points += s.size();
    EXPECT_EQ(points, 60u) << "joining loses no point";
    EXPECT_EQ(d.spans.size(), 60u) << "every loss stays shaded";
}

}  // namespace
}  // namespace kestrin::history
