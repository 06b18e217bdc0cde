// Rows keyed by UPS: a history of the second schema (one UPS, no names) migrated in place, and
// several UPSes' rows in one file that never mix.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "history_export.h"
#include "history_store.h"
#include "temp_folder.h"

namespace kestrin::history {
namespace {

using testing::TempFolder;

constexpr int64_t kStart = 1'764'979'200'000;  // midnight UTC
// The reading columns that the second-schema SQL below creates; vi0 is the one the tests vary.
constexpr const char* kColumns[] = {"bv",  "bi",  "vi0", "vi1", "vi2", "vo0", "vo1", "vo2", "io0", "io1",
                                    "io2", "fi0", "fi1", "fi2", "fo0", "fo1", "fo2", "ah",  "kva"};

// Sets reading i to 100 + i, then overwrites vi0 with inputVolts, so rows of different UPSes can
// be told apart by vi0 alone.
HistoryRow OkRow(int64_t t, int32_t inputVolts)
{
    HistoryRow row;
    row.timeMs = t;
    row.link = LinkState::Ok;
    for (int i = 0; i < kReadingCount; ++i)
        row.values[i] = 100 + i;
    row.values[ReadingIndex("vi0")] = inputVolts;
    return row;
}

// sqlite3_exec runs every semicolon-separated statement and stops at the first error, whose text
// is copied into message when one is asked for.
bool Exec(const std::string& path, const std::string& sql, std::string* message = nullptr)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* text = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &text) == SQLITE_OK;
    if (message)
        *message = text ? text : "";
    sqlite3_free(text);
    sqlite3_close(db);
    return ok;
}

// Returns the first column of the first result row, or -1 when the statement fails to prepare or
// yields no row. The read-only open keeps the query from changing the file.
int64_t Number(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    const int64_t n = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// A history as the second schema wrote it, with the SQL of that schema: a day of minute rows
// (minute m holds 3 samples around 220 + m % 7), the hours they make, and an hour of full rows.
void MakeSecondSchemaHistory(const std::string& path)
{
    // The whole script sits inside one BEGIN/COMMIT, so the history is written in a single
    // transaction.
    std::string sql = "PRAGMA journal_mode=WAL; BEGIN; CREATE TABLE samples(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, "
                      "link INTEGER NOT NULL, conditions INTEGER NOT NULL";
    for (const char* c : kColumns)
        sql += std::string(", ") + c + " INTEGER";
    sql += "); CREATE INDEX samples_t ON samples(t);";
    for (const char* table : {"minutes", "hours"}) {
        sql += std::string(" CREATE TABLE ") + table +
               "(t INTEGER PRIMARY KEY, samples INTEGER NOT NULL, link INTEGER NOT NULL, conditions INTEGER NOT NULL";
        for (const char* c : kColumns)
            sql += std::string(", ") + c + "_min INTEGER, " + c + "_mean REAL, " + c + "_max INTEGER";
        sql += ");";
        // The _n columns are added with ALTER TABLE, so they come after all the min, mean and max
        // columns in each table.
        for (const char* c : kColumns)
            sql += std::string(" ALTER TABLE ") + table + " ADD COLUMN " + c + "_n INTEGER;";
    }
    // Builds one aggregate row: vi0 gets min mean-1, the mean, max mean+1 and count `samples`, and
    // every other column gets 100. For example, minute 3 has mean 223, min 222, max 224 and n 3.
    const auto aggregate = [](const char* table, int64_t t, int samples, double mean) {
        std::string s = std::string(" INSERT INTO ") + table + "(t, samples, link, conditions";
        for (const char* c : kColumns)
            s += std::string(", ") + c + "_min, " + c + "_mean, " + c + "_max, " + c + "_n";
        s += ") VALUES(" + std::to_string(t) + ", " + std::to_string(samples) + ", 1, 0";
        for (const char* c : kColumns) {
            const bool volts = std::string(c) == "vi0";
            s += volts ? ", " + std::to_string(static_cast<int>(mean) - 1) + ", " + std::to_string(mean) + ", " +
                             std::to_string(static_cast<int>(mean) + 1) + ", " + std::to_string(samples)
                       : ", 100, 100.0, 100, " + std::to_string(samples);
        }
        return s + ");";
    };
    for (int m = 0; m < 1440; ++m)
        sql += aggregate("minutes", kStart + m * kMinuteMs, 3, 220 + m % 7);
    // 180 samples per hour is 60 minutes of 3 samples. With mean 223.5 the vi0 max is 224, because
    // the mean is truncated before adding 1.
    for (int h = 0; h < 24; ++h)
        sql += aggregate("hours", kStart + h * 3'600'000LL, 180, 223.5);
    // 1800 full rows 2 s apart fill the hour right after the day of minutes, each with vi0 at 230.
    for (int k = 0; k < 1800; ++k) {
        sql += " INSERT INTO samples(t, link, conditions";
        for (const char* c : kColumns)
            sql += std::string(", ") + c;
        sql += ") VALUES(" + std::to_string(kStart + kDayMs + k * 2000LL) + ", 1, 0";
        for (const char* c : kColumns)
            sql += std::string(c) == "vi0" ? ", 230" : ", 100";
        sql += ");";
    }
    // The store's application id together with user_version 2 marks the file as the second schema.
    sql += " PRAGMA application_id=" + std::to_string(HistoryStore::kApplicationId) + "; PRAGMA user_version=2; COMMIT;";
    std::string message;
    ASSERT_TRUE(Exec(path, sql, &message)) << message;
}

// Totals that a migration must leave unchanged: the row counts of each kind, plus the vi0 means
// and sample counts summed.
struct Summary {
    size_t full = 0, minutes = 0, hours = 0;
    double minuteMeanSum = 0, hourMeanSum = 0;
    int64_t minuteSamples = 0;
};

// Read returns both full and minute rows, told apart by r.minute; hours come only through
// ReadHours.
Summary Summarise(const HistoryStore& store)
{
    Summary s;
    std::string error;
    const int vi0 = ReadingIndex("vi0");
    EXPECT_TRUE(store.Read(0, INT64_MAX, [&](const StoredRow& r) {
        if (!r.minute) {
            ++s.full;
            return;
        }
        ++s.minutes;
        s.minuteMeanSum += *r.mean[vi0];
        s.minuteSamples += r.count[vi0];
    }, error)) << error;
    EXPECT_TRUE(store.ReadHours(0, INT64_MAX, [&](const StoredRow& r) {
        ++s.hours;
        s.hourMeanSum += *r.mean[vi0];
    }, error)) << error;
    return s;
}

// `kestrin history` over the file's first hour, with `more` arguments: what it printed.
std::string Printed(const std::string& path, std::vector<std::string> more = {})
{
    // open_memstream sets text and size only when the stream is flushed or closed, so they are
    // read after fclose.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    std::vector<std::string> args{"--history", path, "--from", "2025-12-06T00:00:00Z", "--to", "2025-12-06T00:59:00Z"};
    args.insert(args.end(), more.begin(), more.end());
    // Passing now explicitly keeps the output independent of the clock.
    EXPECT_EQ(RunHistoryCommand(args, f, stderr, kStart + 2 * kDayMs), 0);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

TEST(UpsRows, ASecondSchemaHistoryBecomesTheFirstUpsesWithNothingLost)
{
    TempFolder dir;
    const std::string path = dir / "history.sqlite";
    MakeSecondSchemaHistory(path);
    const std::string printedBefore = Printed(path);
    // 00:00 through 00:59 gives 60 minute rows, so --to includes its own minute.
    EXPECT_EQ(std::count(printedBefore.begin(), printedBefore.end(), '\n'), 61) << "the header and 60 minutes";
    Summary before;
    {
        HistoryStore reader;
        std::string error;
        ASSERT_TRUE(reader.Open(path, HistoryStore::Mode::Read, error)) << error;
        // A read-only open leaves the second schema as it is, so no UPS names exist yet.
        EXPECT_TRUE(reader.UpsNames().empty());
        before = Summarise(reader);
    }
    ASSERT_EQ(before.minutes, 1440u);
    ASSERT_EQ(before.hours, 24u);
    ASSERT_EQ(before.full, 1800u);

    std::string error;
    {
        HistoryStore store;
        // A write open with the name hall migrates the file and files the existing rows under
        // hall.
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error, nullptr, "hall")) << error;
        EXPECT_EQ(Number(path, "PRAGMA user_version"), HistoryStore::kSchemaVersion);
        EXPECT_EQ(store.UpsNames(), std::vector<std::string>{"hall"});
        const Summary after = Summarise(store);
        EXPECT_EQ(after.full, before.full);
        EXPECT_EQ(after.minutes, before.minutes);
        EXPECT_EQ(after.hours, before.hours);
        EXPECT_DOUBLE_EQ(after.minuteMeanSum, before.minuteMeanSum);
        EXPECT_EQ(after.minuteSamples, before.minuteSamples);
        EXPECT_DOUBLE_EQ(after.hourMeanSum, before.hourMeanSum);
        // What `kestrin history` printed before, it prints now, without --ups and with it.
        EXPECT_EQ(Printed(path), printedBefore);
        EXPECT_EQ(Printed(path, {"--ups", "hall"}), printedBefore);
        // The old hour goes on folding under its UPS: a new row of that hour joins it.
        ASSERT_TRUE(store.Append("hall", {OkRow(kStart + 30 * kMinuteMs, 238)}, error)) << error;
        // ReadHours below reads the UPS chosen here.
        ASSERT_TRUE(store.ChooseUps("hall", error)) << error;
        std::vector<StoredRow> hours;
        // With from and to both at kStart, only the hour that starts at kStart is returned.
        ASSERT_TRUE(store.ReadHours(kStart, kStart, [&](const StoredRow& r) { hours.push_back(r); }, error));
        ASSERT_EQ(hours.size(), 1u);
        EXPECT_EQ(hours[0].samples, 181);
        EXPECT_EQ(hours[0].max[ReadingIndex("vi0")], 238.0);
    }
}

// The operator's own view over the hours table stops the step that renames the new table into
// place: the whole step must go back, not leave half a migration.
TEST(UpsRows, AMigrationThatFailsLeavesTheFileAsItWas)
{
    TempFolder dir;
    const std::string path = dir / "history.sqlite";
    MakeSecondSchemaHistory(path);
    // The view depends on the hours table; the error must name it.
    ASSERT_TRUE(Exec(path, "CREATE VIEW daily AS SELECT t / 86400000 AS day, avg(vi0_mean) FROM hours GROUP BY day"));
    HistoryStore store;
    std::string error;
    EXPECT_FALSE(store.Open(path, HistoryStore::Mode::Write, error, nullptr, "hall"));
    EXPECT_NE(error.find("daily"), std::string::npos) << error;
    // user_version still 2, no new tables, all the old row counts and no ups column in samples
    // together show the whole migration was undone.
    EXPECT_EQ(Number(path, "PRAGMA user_version"), 2);
    EXPECT_EQ(Number(path, "SELECT count(*) FROM sqlite_schema WHERE name IN ('ups', 'minutes_by_ups', 'hours_by_ups')"), 0);
    EXPECT_EQ(Number(path, "SELECT count(*) FROM minutes"), 1440);
    EXPECT_EQ(Number(path, "SELECT count(*) FROM hours"), 24);
    EXPECT_EQ(Number(path, "SELECT count(*) FROM samples"), 1800);
    EXPECT_EQ(Number(path, "SELECT count(*) FROM pragma_table_info('samples') WHERE name = 'ups'"), 0);
    EXPECT_TRUE(std::filesystem::exists(path)) << "a file that only failed to migrate is not set aside";
}

// Three UPSes in one file, written in interleaved batches and folded by retention: each reads
// back only its own rows, in its own minutes and hours, and retention keeps each one's.
TEST(UpsRows, EachUpsReadsItsOwnRowsThroughWritesAndRetention)
{
    TempFolder dir;
    const std::string path = dir / "history.sqlite";
    HistoryStore store;
    std::string error;
    // The file is created with UPS a; b and c appear only through Append.
    ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error, nullptr, "a")) << error;
    const std::map<std::string, int32_t> volts{{"a", 210}, {"b", 220}, {"c", 230}};
    constexpr int64_t kEvery = 10'000;
    for (int day = 0; day < 4; ++day)
        for (const auto& [ups, v] : volts) {
            std::vector<HistoryRow> rows;
            // Each call appends one day of one UPS's rows at 10 s steps, 8640 rows, with the UPSes
            // interleaved day by day.
            for (int64_t t = kStart + day * kDayMs; t < kStart + (day + 1) * kDayMs; t += kEvery)
                rows.push_back(OkRow(t, v));
            ASSERT_TRUE(store.Append(ups, rows, error)) << error;
        }
    // With now at the end of day 4, each UPS is expected to keep 8640 full rows, 1440 minute rows
    // and 48 hours of 360 samples each (3600 s / 10 s).
    const RetentionPolicy policy{/*fullDays=*/1, /*minuteDays=*/2, /*minutesPerStep=*/240};
    const int64_t now = kStart + 4 * kDayMs;
    // Steps run until RetentionStep returns false; the error is checked afterwards, since a
    // failure would also end the loop.
    for (int steps = 0; store.RetentionStep(now, policy, error); ++steps)
        ASSERT_LT(steps, 10'000) << "retention never finishes";
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(store.UpsNames(), (std::vector<std::string>{"a", "b", "c"}));

    const int vi0 = ReadingIndex("vi0");
    for (const auto& [ups, volt] : volts) {
        SCOPED_TRACE(ups);
        const auto v = volt;  // a structured binding cannot be captured by the lambdas below
        ASSERT_TRUE(store.ChooseUps(ups, error)) << error;
        // Counts rows by kind: the false key for full rows, the true key for minute rows.
        std::map<bool, int> kinds;
        ASSERT_TRUE(store.Read(0, INT64_MAX, [&](const StoredRow& r) {
            ++kinds[r.minute];
            // min and max must equal this UPS's own voltage, so any row from another UPS fails
            // here.
            EXPECT_EQ(r.min[vi0], v);
            EXPECT_EQ(r.max[vi0], v);
            EXPECT_GE(r.timeMs, now - 2 * kDayMs) << "past the minute keep";
        }, error)) << error;
        EXPECT_EQ(kinds[false], 8640) << "a day of full rows";
        EXPECT_EQ(kinds[true], 1440) << "the day before in minutes";
        int hours = 0;
        ASSERT_TRUE(store.ReadHours(0, INT64_MAX, [&](const StoredRow& r) {
            ++hours;
            EXPECT_EQ(r.samples, 360);
            EXPECT_EQ(r.max[vi0], v);
        }, error)) << error;
        EXPECT_EQ(hours, 48);
    }

    // The reader: one UPS named, or none where there are several; an unknown name lists them.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;  // on standard error
    };
    const std::vector<Case> cases{
        {{"--ups", "b"}, 0, ""},
        {{}, 2, "name one with --ups: a, b, c"},
        {{"--ups", "hall"}, 2, "no rows of UPS 'hall'; it holds: a, b, c"},
        {{"--ups"}, 2, "missing value after '--ups'"},
    };
    for (const Case& c : cases) {
        // --from -1h, counted back from now, covers the last hour of day 4, which still holds full
        // rows.
        std::vector<std::string> args{"--history", path, "--from", "-1h", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        char *outText = nullptr, *errText = nullptr;
        size_t outSize = 0, errSize = 0;
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* err = open_memstream(&errText, &errSize);
        EXPECT_EQ(RunHistoryCommand(args, out, err, now), c.status) << c.said;
        std::fclose(out);
        std::fclose(err);
        const std::string printed(outText, outSize), said(errText, errSize);
        std::free(outText);
        std::free(errText);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (c.status == 0) {
            const std::string name = "\"" + std::string(ExportName(kReadings[vi0])->name) + "\":";
            // A row every 10 s gives 360 lines in an hour. The match key is vi0's export name, so
            // finding 220 and no 210 shows only b's rows were printed.
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 360) << "an hour of b's rows";
            EXPECT_NE(printed.find(name + "220"), std::string::npos) << printed.substr(0, 400);
            EXPECT_EQ(printed.find(name + "210"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kestrin::history
