#pragma once
// What the history chart draws, computed without a screen: the rows of a range folded into at
// most a few points per pixel column, lines broken where nothing was read, and the spans of
// mains failures and lost communication to shade.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "history_row.h"

namespace kestrin::history {

class HistoryStore;

struct ChartPoint {
    int64_t timeMs;
    double mean, min, max;
};

struct ChartLine {
    int reading;  // index into kReadings
    std::vector<std::vector<ChartPoint>> segments;  // a new segment after each gap
};

struct ChartSpan {
    enum Kind { MainsFailure, LinkLost } kind;
    int64_t fromMs, toMs;
};

struct ChartData {
    int64_t fromMs = 0, toMs = 0;
    std::vector<ChartLine> lines;
    std::vector<ChartSpan> spans;
    bool bands = false;  // some points stand for several readings: min-max bands mean something
    size_t rows = 0;
};

// The readings the chart shows: input and output voltage per phase, battery voltage, load per
// phase.
const std::vector<int>& ChartReadings();

// More segments than this in one line are joined across the shorter gaps; the shading still
// shows every loss.
inline constexpr size_t kMostSegments = 24;

// Folds rows (oldest first) into at most `columns` points per line over [fromMs, toMs].
class ChartBuilder {
public:
    ChartBuilder(int64_t fromMs, int64_t toMs, int columns);
    void Add(const StoredRow& row);
    ChartData Finish();

private:
    struct Acc {
        double sum = 0, lo = 0, hi = 0;
        int64_t n = 0;
    };
    void FlushBucket();
    void Gap();
    void OpenOrCloseSpans(const StoredRow& row);

    ChartData data_;
    int64_t bucketMs_;
    int64_t bucket_ = -1;
    int64_t bucketFirst_ = 0, bucketLast_ = 0;
    int rowsInBucket_ = 0;
    std::vector<Acc> acc_;
    int64_t lastReadingMs_ = INT64_MIN;
    bool lastWasMinute_ = false;
    bool gapPending_ = false;
    int64_t failSince_ = -1, lostSince_ = -1;
};

ChartData LoadChart(const HistoryStore& store, int64_t fromMs, int64_t toMs, int columns, std::string& error);

}  // namespace kestrin::history
