/*
 * Folds stored history rows, oldest first, into chart points: each row's chart readings are added
 * to a time bucket of (toMs - fromMs) / columns milliseconds, and a closed bucket becomes one
 * point holding the count-weighted mean and the lowest and highest values seen. Add also follows
 * runs of mains failure and lost link as shaded spans, and it starts a new segment in every line
 * after a row with nothing read or after a long silence. Finish closes the last bucket and any
 * open span, then joins segments beyond kMostSegments. LoadChart feeds a builder from the store,
 * using hour rows when one column covers an hour or more.
 */
#include "chart_series.h"

#include <algorithm>
#include <limits>

#include "history_store.h"

namespace kestrin::history {

const std::vector<int>& ChartReadings()
{
    // The indices are looked up once; acc_ and data_.lines are indexed by position in this list,
    // not by reading index.
    static const std::vector<int> readings = [] {
        std::vector<int> r;
        for (const char* c : {"vi0", "vi1", "vi2", "vo0", "vo1", "vo2", "bv", "io0", "io1", "io2"})
            r.push_back(ReadingIndex(c));
        return r;
    }();
    return readings;
}

// For example, 24 hours over 1440 columns gives 60000 ms buckets; zero or negative columns count
// as one, and the width never drops below 1 ms.
ChartBuilder::ChartBuilder(int64_t fromMs, int64_t toMs, int columns)
    : bucketMs_(std::max<int64_t>(1, (toMs - fromMs) / std::max(1, columns))),
      acc_(ChartReadings().size())
{
    data_.fromMs = fromMs;
    data_.toMs = toMs;
    // Each line starts with one empty segment, so segments.back() always exists.
    for (int r : ChartReadings())
        data_.lines.push_back({r, {{}}});
}

void ChartBuilder::Gap()
{
    // A new segment opens only after one that has points, so repeated gaps add no run of empty
    // segments.
    for (ChartLine& line : data_.lines)
        if (!line.segments.back().empty())
            line.segments.emplace_back();
}

void ChartBuilder::FlushBucket()
{
    // bucket_ is -1 while no bucket is open, so a second flush in a row does nothing.
    if (bucket_ < 0)
        return;
    if (rowsInBucket_ > 1)
        data_.bands = true;
    // The point sits where its readings were taken, not at the bucket's edge.
    const int64_t t = bucketFirst_ + (bucketLast_ - bucketFirst_) / 2;
    for (size_t i = 0; i < acc_.size(); ++i) {
        Acc& a = acc_[i];
        if (a.n > 0)
            data_.lines[i].segments.back().push_back({t, a.sum / static_cast<double>(a.n), a.lo, a.hi});
        a = Acc{};
    }
    rowsInBucket_ = 0;
    bucket_ = -1;
}

void ChartBuilder::OpenOrCloseSpans(const StoredRow& row)
{
    // A mains failure counts only while the link is Ok, so a Lost or Unknown row ends an open
    // failure span at that row's time.
    const bool failed = row.link == LinkState::Ok && (row.conditions & kMainsFailed);
    const bool lost = row.link == LinkState::Lost;
    if (failed && failSince_ < 0)
        failSince_ = row.timeMs;
    if (!failed && failSince_ >= 0) {
        data_.spans.push_back({ChartSpan::MainsFailure, failSince_, row.timeMs});
        failSince_ = -1;
    }
    if (lost && lostSince_ < 0)
        lostSince_ = row.timeMs;
    if (!lost && lostSince_ >= 0) {
        data_.spans.push_back({ChartSpan::LinkLost, lostSince_, row.timeMs});
        lostSince_ = -1;
    }
}

void ChartBuilder::Add(const StoredRow& row)
{
    ++data_.rows;
    OpenOrCloseSpans(row);
    // Such rows are still counted in data_.rows, and they have already opened or closed spans.
    if (row.samples == 0 || row.link == LinkState::Unknown) {
        // Nothing read: whatever comes next must not be joined to what came before.
        FlushBucket();
        gapPending_ = true;
        return;
    }
    if (row.minute)
        data_.bands = true;
    // A stretch with no rows at all (the monitor was not running) is a gap too.
    const int64_t quiet = std::max<int64_t>(2 * bucketMs_, row.minute || lastWasMinute_ ? 180'000 : 15'000);
    if (lastReadingMs_ != INT64_MIN && row.timeMs - lastReadingMs_ > quiet)
        gapPending_ = true;
    const int64_t b = (row.timeMs - data_.fromMs) / bucketMs_;
    // A new bucket number or a pending gap closes the open bucket first, so no point ever
    // straddles a gap.
    if (b != bucket_ || gapPending_)
        FlushBucket();
    if (gapPending_) {
        Gap();
        gapPending_ = false;
    }
    if (bucket_ < 0) {
        bucket_ = b;
        bucketFirst_ = row.timeMs;
    }
    bucketLast_ = row.timeMs;
    ++rowsInBucket_;
    const std::vector<int>& readings = ChartReadings();
    for (size_t i = 0; i < readings.size(); ++i) {
        const int r = readings[i];
        if (!row.mean[r])
            continue;
        Acc& a = acc_[i];
        // A row with no min or max for this reading uses its mean for both.
        const double lo = row.min[r].value_or(*row.mean[r]), hi = row.max[r].value_or(*row.mean[r]);
        a.lo = a.n == 0 ? lo : std::min(a.lo, lo);
        a.hi = a.n == 0 ? hi : std::max(a.hi, hi);
        // Weighted by the reading's own count, not the row's samples: a source may supply a
        // reading only part of the time. A mean stands for one reading at least.
        const int n = std::max(1, row.count[r]);
        a.sum += *row.mean[r] * n;
        a.n += n;
    }
    lastReadingMs_ = row.timeMs;
    lastWasMinute_ = row.minute;
}

ChartData ChartBuilder::Finish()
{
    FlushBucket();
    // The last reading's time, held inside [fromMs, toMs]: an open failure span ends there, while
    // an open link loss runs on to toMs.
    const int64_t end = std::min(data_.toMs, std::max(lastReadingMs_, data_.fromMs));
    if (failSince_ >= 0)
        data_.spans.push_back({ChartSpan::MainsFailure, failSince_, std::max(end, failSince_)});
    if (lostSince_ >= 0)
        data_.spans.push_back({ChartSpan::LinkLost, lostSince_, data_.toMs});
    failSince_ = lostSince_ = -1;
    for (ChartLine& line : data_.lines) {
        // Drops the empty segment left by a gap at the end, unless it is the only one.
        if (line.segments.size() > 1 && line.segments.back().empty())
            line.segments.pop_back();
        // Join the shortest gaps until few enough segments remain.
        while (line.segments.size() > kMostSegments) {
            size_t best = 1;
            int64_t shortest = std::numeric_limits<int64_t>::max();
            // For example, gaps of 300 ms and 50 ms merge the 50 ms one first; on a tie the
            // earliest gap wins, and the joined line is drawn straight across it.
            for (size_t i = 1; i < line.segments.size(); ++i) {
                const int64_t gap = line.segments[i].front().timeMs - line.segments[i - 1].back().timeMs;
                if (gap < shortest) {
                    shortest = gap;
                    best = i;
                }
            }
            auto& before = line.segments[best - 1];
            before.insert(before.end(), line.segments[best].begin(), line.segments[best].end());
            line.segments.erase(line.segments.begin() + static_cast<std::ptrdiff_t>(best));
        }
    }
    // data_ is moved out, so a builder gives its result only once.
    return std::move(data_);
}

ChartData LoadChart(const HistoryStore& store, int64_t fromMs, int64_t toMs, int columns, std::string& error)
{
    ChartBuilder builder(fromMs, toMs, columns);
    // Where a column spans hours, the hour rows draw the same picture from far fewer rows.
    const bool hours = (toMs - fromMs) / std::max(1, columns) >= 3'600'000;
    const auto add = [&](const StoredRow& row) { builder.Add(row); };
    if (!(hours ? store.ReadHours(fromMs, toMs, add, error, &ChartReadings())
                : store.Read(fromMs, toMs, add, error, &ChartReadings())))
        return ChartData{fromMs, toMs, {}, {}, false, 0};
    return builder.Finish();
}

}  // namespace kestrin::history
