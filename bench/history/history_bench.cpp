// Run: build/bench/history/bench_history [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "history/chart_series.h"
#include "history/history_store.h"
#include "history_window.h"

namespace {

using namespace kestrin::history;

// A year as kDayMs times 365, so 365 × 1440 = 525,600 minute rows fill the span read below.
constexpr int64_t kYearMs = 365 * kDayMs;
// A fixed end, so every run writes and reads the same span; the year runs from kEnd - kYearMs up
// to but not including kEnd.
constexpr int64_t kEnd = 1'765'584'000'000;

// The benchmark's databases (a year is some 170 MiB) go when the run ends.
struct TempFolder {
    // The process id in the name keeps two runs at once from sharing or deleting each other's
    // files.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kestrin-bench-" + std::to_string(::getpid()));
    ~TempFolder()
    {
        // The error_code form of remove_all does not throw, so a file that cannot be removed
        // cannot end the program from this destructor at exit.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string TempPath(const char* name)
{
    // Built on the first call and removed at program exit, after every benchmark has run;
    // create_directories does nothing once the folder exists.
    static TempFolder folder;
    std::filesystem::create_directories(folder.path);
    return (folder.path / name).string();
}

// Each reading cycles through 200 to 222 (mod 23), offset by 7 per reading, e.g. reading 1 at row
// 0 is 207, so no two neighbours match.
HistoryRow Row(int64_t t, int i)
{
    HistoryRow row;
    row.timeMs = t;
    row.link = LinkState::Ok;
    // Readings that move as a UPS's do, so the pages compress as they would in use.
    for (int k = 0; k < kReadingCount; ++k)
        row.values[k] = 200 + (k * 7 + i) % 23;
    // These two are pinned at 100 and 30, whatever the cycle above gave them.
    row.values[ReadingIndex("ah")] = 100;
    row.values[ReadingIndex("kva")] = 30;
    return row;
}

// A year of minute rows, written straight into the minute table as retention would leave it.
const std::string& YearOfMinutes()
{
    // Built once per process on first call; both read benchmarks share the same file, so its cost
    // falls outside their timing.
    static const std::string path = [] {
        const std::string p = TempPath("year.sqlite");
        // Removing any leftover file makes the Open below start from an empty database.
        std::filesystem::remove(p);
        HistoryStore store;
        std::string error;
        // The raw inserts below rely on the tables existing once this Open succeeds; a failure
        // aborts, since no read benchmark could run without them.
        if (!store.Open(p, HistoryStore::Mode::Write, error))
            std::abort();
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        // One transaction for all 525,600 inserts, rather than a commit per row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        std::string columns;
        for (const Reading& r : kReadings) {
            const std::string c = r.column;
            // Four columns per reading, in the order min, mean, max, n, which the bind offsets
            // below follow.
            columns += ", " + c + "_min, " + c + "_mean, " + c + "_max, " + c + "_n";
        }
        // Only t and conditions are bound as ?1 and ?2; samples and link are literals. Reading k
        // then takes parameters 3 + 4k to 6 + 4k, e.g. reading 1 uses 7 to 10.
        std::string sql = "INSERT INTO minutes(t, samples, link, conditions" + columns + ") VALUES(?, 30, 1, ?";
        for (int k = 0; k < kReadingCount * 4; ++k)
            sql += ", ?";
        sql += ")";
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
        int i = 0;
        // i counts minutes from the year's start, so i % 1440 is the minute of the day and the
        // first ten of each day are flagged.
        for (int64_t t = kEnd - kYearMs; t < kEnd; t += kMinuteMs, ++i) {
            sqlite3_bind_int64(insert, 1, t);
            // A mains failure of ten minutes every day.
            sqlite3_bind_int(insert, 2, i % 1440 < 10 ? kMainsFailed : 0);
            for (int k = 0; k < kReadingCount; ++k) {
                // The same value Row gives, stored as a spread of ±3 around it, with a mean of v +
                // 0.5 and a count of 30 matching samples.
                const int v = 200 + (k * 7 + i) % 23;
                sqlite3_bind_int(insert, 3 + 4 * k, v - 3);
                sqlite3_bind_double(insert, 4 + 4 * k, v + 0.5);
                sqlite3_bind_int(insert, 5 + 4 * k, v + 3);
                sqlite3_bind_int(insert, 6 + 4 * k, 30);
            }
            sqlite3_step(insert);
            // Reset lets the one prepared statement be reused for the next minute.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The hour rows the monitor keeps beside them, folded the same way.
        std::string hours = "INSERT INTO hours(t, samples, link, conditions" + columns +
                            ") SELECT t / 3600000 * 3600000, sum(samples), max(link), max(conditions)";
        for (const Reading& r : kReadings) {
            const std::string c = r.column;
            hours += ", min(" + c + "_min), avg(" + c + "_mean), max(" + c + "_max), sum(" + c + "_n)";
        }
        hours += " FROM minutes GROUP BY t / 3600000";
        sqlite3_exec(db, hours.c_str(), nullptr, nullptr, nullptr);
        // The hours are folded inside the same transaction, so they see every minute row just
        // inserted.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return p;
    }();
    return path;
}

// What the chart's worker does: read a year of minute rows and fold them to pixel columns.
void BM_ReadYearForChart(benchmark::State& state)
{
    HistoryStore store;
    std::string error;
    // Opened read-only; the open's error is not looked at.
    store.Open(YearOfMinutes(), HistoryStore::Mode::Read, error);
    size_t rows = 0;
    for (auto _ : state) {
        // Folds the whole year into one value per pixel column; rows keeps the count from the last
        // pass.
        const ChartData data = LoadChart(store, kEnd - kYearMs, kEnd, kestrin::HistoryWindow::kColumns, error);
        rows = data.rows;
        benchmark::DoNotOptimize(data.lines.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    // Items are rows read, so the reported rate is rows per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows));
}
BENCHMARK(BM_ReadYearForChart)->Unit(benchmark::kMillisecond);

// What the window's thread does with it: build the series and paint the chart once.
void BM_DrawYearChart(benchmark::State& state)
{
    HistoryStore store;
    std::string error;
    store.Open(YearOfMinutes(), HistoryStore::Mode::Read, error);
    // Loaded once, outside the loop, so only building the series and painting are timed.
    const ChartData data = LoadChart(store, kEnd - kYearMs, kEnd, kestrin::HistoryWindow::kColumns, error);
    kestrin::HistoryWindow window(QString::fromStdString(YearOfMinutes()));
    // The window matches the image's size, so render covers the whole image.
    window.resize(1200, 600);
    QImage image(1200, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.Draw(data);
        // A new painter each pass ends with its scope, finishing that paint before the next.
        QPainter painter(&image);
        window.render(&painter);
    }
}
BENCHMARK(BM_DrawYearChart)->Unit(benchmark::kMillisecond);

// Writing: one transaction for a minute's batch (30 rows at the 2 s refresh), synced.
void BM_AppendBatch(benchmark::State& state)
{
    // Each call starts from an empty file, so earlier calls' rows do not grow it.
    const std::string path = TempPath("append.sqlite");
    std::filesystem::remove(path);
    HistoryStore store;
    std::string error;
    store.Open(path, HistoryStore::Mode::Write, error);
    std::vector<HistoryRow> batch;
    int64_t t = kEnd;
    for (auto _ : state) {
        batch.clear();
        // t moves 2 s per row across all iterations, so no two rows share a timestamp; 1800 rows
        // is an hour at that pace.
        for (int i = 0; i < state.range(0); ++i, t += 2000)
            batch.push_back(Row(t, i));
        if (!store.Append(batch, error))
            state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendBatch)->Arg(30)->Arg(1800)->Unit(benchmark::kMillisecond);

// The file's growth per day of full rows at the 2 s refresh, and per day once folded.
void BM_DaySize(benchmark::State& state)
{
    double fullBytes = 0, minuteBytes = 0;
    for (auto _ : state) {
        const std::string path = TempPath("day.sqlite");
        // The WAL side files are removed too, or old pages from a previous run could come back
        // with the database.
        for (const char* side : {"", "-wal", "-shm"})
            std::filesystem::remove(path + side);
        HistoryStore store;
        std::string error;
        store.Open(path, HistoryStore::Mode::Write, error);
        const auto size = [&] {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            // A truncating checkpoint moves the WAL into the main file, so the count below sees
            // every row written.
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_stmt* s = nullptr;
            // Bytes in use: (page_count - freelist_count) × page_size, so pages freed by retention
            // are not counted.
            sqlite3_prepare_v2(db, "SELECT page_count * page_size - freelist_count * page_size FROM pragma_page_count, pragma_page_size, pragma_freelist_count", -1, &s, nullptr);
            sqlite3_step(s);
            const double bytes = static_cast<double>(sqlite3_column_int64(s, 0));
            sqlite3_finalize(s);
            sqlite3_close(db);
            return bytes;
        };
        // Subtracting the empty file's size leaves only what the rows added.
        const double empty = size();
        std::vector<HistoryRow> day;
        // 43,200 rows is one day at 2 s: 86,400 s / 2.
        for (int i = 0; i < 43'200; ++i)
            day.push_back(Row(kEnd + i * 2000LL, i));
        store.Append(day, error);
        fullBytes = size() - empty;
        // The clock is nine days past the day's first row, so every row is more than eight days
        // old; RetentionStep is called until it reports nothing left to do.
        while (store.RetentionStep(kEnd + 8 * kDayMs + kDayMs, RetentionPolicy{7, 400, 1440}, error)) {
        }
        minuteBytes = size() - empty;
    }
    state.counters["full_MiB_per_day"] = fullBytes / (1024 * 1024);
    state.counters["minute_KiB_per_day"] = minuteBytes / 1024;
}
// One iteration only: the results are the size counters, and the run writes a full day.
BENCHMARK(BM_DaySize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
