// The history database on real SQLite files: rows and gaps, files that are not ours, retention.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "history_store.h"
#include "temp_folder.h"

namespace kestrin::history {
namespace {

using testing::TempFolder;

// Being a day boundary, it puts every row time the tests build on whole minutes and hours, so each
// minute and hour bucket starts at a row.
constexpr int64_t kStart = 1'764'979'200'000;  // midnight UTC

// A full row where reading i reads 100 + i, so each column is told apart by value (kva reads 118
// below), with vi0 set by the caller.
HistoryRow OkRow(int64_t t, int32_t inputVolts, int conditions = 0)
{
    HistoryRow row;
    row.timeMs = t;
    row.link = LinkState::Ok;
    row.conditions = conditions;
    for (int i = 0; i < kReadingCount; ++i)
        row.values[i] = 100 + i;
    row.values[ReadingIndex("vi0")] = inputVolts;
    return row;
}

// Only time and link are set, so the row carries no reading at all.
HistoryRow LostRow(int64_t t)
{
    HistoryRow row;
    row.timeMs = t;
    row.link = LinkState::Lost;
    return row;
}

// Reads the whole time range; a failed read is recorded without stopping the test, and whatever
// rows arrived are returned.
std::vector<StoredRow> ReadAllRows(const HistoryStore& store)
{
    std::vector<StoredRow> rows;
    std::string error;
    EXPECT_TRUE(store.Read(0, INT64_MAX, [&](const StoredRow& r) { rows.push_back(r); }, error)) << error;
    return rows;
}

// The writer lives in its own scope so it closes before the reader opens; the state subfolder does
// not exist yet, so a writing Open has to make it.
TEST(HistoryStore, KeepsRowsAndGapsAcrossReopening)
{
    TempFolder dir;
    const std::string path = dir / "state/history.sqlite";
    {
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error)) << error;
        // A default row: its link reads back as Unknown and it has no readings.
        HistoryRow unknown;
        unknown.timeMs = kStart;
        ASSERT_TRUE(store.Append({unknown, OkRow(kStart + 2000, 220, kMainsFailed), LostRow(kStart + 4000)},
                                 error))
            << error;
    }
    HistoryStore reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, HistoryStore::Mode::Read, error)) << error;
    const std::vector<StoredRow> rows = ReadAllRows(reader);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].link, LinkState::Unknown);
    EXPECT_FALSE(rows[0].mean[0].has_value());
    EXPECT_EQ(rows[1].link, LinkState::Ok);
    EXPECT_EQ(rows[1].conditions, kMainsFailed);
    EXPECT_EQ(rows[1].mean[ReadingIndex("vi0")], 220.0);
    EXPECT_EQ(rows[1].mean[ReadingIndex("kva")], 118.0);
    EXPECT_EQ(rows[2].link, LinkState::Lost);
    for (int i = 0; i < kReadingCount; ++i)
        EXPECT_FALSE(rows[2].mean[i].has_value()) << "a lost row must carry no " << kReadings[i].column;
}

// What sits in the file before the monitor opens it.
struct Foreign {
    // Label for SCOPED_TRACE, and the function that writes such a file at the given path.
    const char* name;
    void (*make)(const std::string& path);
};

void TextFile(const std::string& path) { testing::WriteAll(path, "MM-DD-YYYY some notes, not a database\n"); }

// A sound SQLite file whose one table is foreign; return codes are ignored since the file is only
// a fixture.
void OtherDatabase(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE invoices(n INTEGER); INSERT INTO invoices VALUES(42);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// 3000 rows spread the tables over enough pages that the overwrites below, from the fourth to the
// fortieth page at SQLite's default 4096-byte page, land inside them.
void DamagedHistory(const std::string& path)
{
    {
        HistoryStore store;
        std::string error;
        store.Open(path, HistoryStore::Mode::Write, error);
        std::vector<HistoryRow> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(OkRow(kStart + i * 2000, 220));
        store.Append(rows, error);
    }
    sqlite3* db = nullptr;  // fold the WAL in, so the damage below hits the tables
    sqlite3_open(path.c_str(), &db);
    // Switching out of WAL mode leaves the main file as the whole database, so the byte edits
    // below are all the damage there is.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string bytes = testing::ReadAll(path);
    for (size_t at = 4096 * 3; at < bytes.size() && at < 4096 * 40; at += 4096)
        bytes.replace(at, 64, std::string(64, '\x5a'));  // page headers of the tables' pages
    testing::WriteAll(path, bytes);
}

// For each kind of file the store must move it aside unchanged, say so in the notice, and then
// work as a new history holding only the row written here.
TEST(HistoryStore, SetsAsideWhatIsNotAWholeHistoryAndStartsAnew)
{
    for (const Foreign& c : {Foreign{"text file", TextFile}, Foreign{"other database", OtherDatabase},
                             Foreign{"damaged history", DamagedHistory}}) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir / "history.sqlite";
        c.make(path);
        const std::string before = testing::ReadAll(path);

        HistoryStore store;
        std::string error, notice;
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error, &notice)) << error;
        ASSERT_NE(notice.find("kept as " + path + ".unreadable-"), std::string::npos) << notice;
        // The aside path sits between "kept as " (8 characters) and ", a new" in the notice.
        const std::string aside = notice.substr(notice.find("kept as ") + 8,
                                                notice.find(", a new") - notice.find("kept as ") - 8);
        EXPECT_EQ(testing::ReadAll(aside), before) << "the old file must survive unchanged";
        ASSERT_TRUE(store.Append({OkRow(kStart, 230)}, error)) << error;
        EXPECT_EQ(store.FullRowCount(), 1);
    }
}

// A user_version above what this build knows must make a writing Open fail with the version in the
// error, set nothing aside and leave the file in place.
TEST(HistoryStore, LeavesAFileOfANewerSchemaAlone)
{
    TempFolder dir;
    const std::string path = dir / "history.sqlite";
    {
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error)) << error;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    HistoryStore store;
    std::string error, notice;
    EXPECT_FALSE(store.Open(path, HistoryStore::Mode::Write, error, &notice));
    EXPECT_NE(error.find("newer Kestrin (schema 99)"), std::string::npos) << error;
    EXPECT_TRUE(notice.empty());
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Rows of one minute (and so of one hour) that reach their aggregate in two goes: the hour
// row as each batch is written, the minute row when a late row (after a clock step) is folded
// into a minute already folded. The charge rate comes in one row of the first three only, as
// from a NUT server that supplies it now and then.
TEST(HistoryStore, WeightsEachMeanByItsOwnReadingsWhenRowsFoldTogether)
{
    const int bi = ReadingIndex("bi"), vi0 = ReadingIndex("vi0");
    // An empty chargeRate leaves bi unread in that row, so its count lags the row's samples.
    const auto row = [&](int64_t t, int32_t volts, std::optional<int32_t> chargeRate) {
        HistoryRow r = OkRow(t, volts);
        r.values[bi] = chargeRate;
        return r;
    };
    // Three rows at 0, 2 and 4 s, then one at 30 s in the same minute: four samples, vi0 mean
    // (3·220+224)/4 = 221, and bi read twice so its mean is (10+40)/2 = 25, not a sum over four.
    const std::vector<HistoryRow> first{row(kStart, 220, 10), row(kStart + 2000, 220, {}),
                                        row(kStart + 4000, 220, {})};
    const HistoryRow late = row(kStart + 30'000, 224, 40);
    // With one day of full rows kept and now two days on, every row is due for folding into a
    // minute, and eight days of minutes keep it.
    const RetentionPolicy policy{/*fullDays=*/1, /*minuteDays=*/8, /*minutesPerStep=*/60};
    const int64_t now = kStart + 2 * kDayMs;

    struct Case {
        const char* name;
        bool fold;  // minute rows, folded in two steps; else hour rows, in two batches
    };
    // Hour case: rows stay full and ReadHours shows the hour row each Append updates; minute case:
    // retention after each batch, so the late row lands in a minute already folded.
    for (const Case c : {Case{"hour rows", false}, Case{"minute rows", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(dir / "history.sqlite", HistoryStore::Mode::Write, error)) << error;
        for (const std::vector<HistoryRow>& batch : {first, std::vector<HistoryRow>{late}}) {
            ASSERT_TRUE(store.Append(batch, error)) << error;
            // RetentionStep returns whether work is left; it runs until false.
            while (c.fold && store.RetentionStep(now, policy, error)) {
            }
            // A false return alone does not tell done from failed; the error string does.
            ASSERT_TRUE(error.empty()) << error;
        }
        std::vector<StoredRow> rows;
        const auto keep = [&](const StoredRow& r) { rows.push_back(r); };
        ASSERT_TRUE(c.fold ? store.Read(0, INT64_MAX, keep, error) : store.ReadHours(0, INT64_MAX, keep, error))
            << error;
        ASSERT_EQ(rows.size(), 1u);
        const StoredRow& m = rows[0];
        // Set on either kind of aggregate, hour rows included.
        EXPECT_TRUE(m.minute);
        EXPECT_EQ(m.samples, 4);
        EXPECT_EQ(m.count[bi], 2);
        EXPECT_DOUBLE_EQ(*m.mean[bi], (10.0 + 40.0) / 2);
        EXPECT_EQ(m.count[vi0], 4);
        EXPECT_DOUBLE_EQ(*m.mean[vi0], (3 * 220.0 + 224.0) / 4);
        EXPECT_EQ(m.min[bi], 10.0);
        EXPECT_EQ(m.max[bi], 40.0);
    }
}

// A history as the first schema left it (no count per reading): it reads as it is, without
// being changed, and a writer migrates it and goes on folding into its rows.
TEST(HistoryStore, ReadsAndExtendsAHistoryOfTheFirstSchema)
{
    TempFolder dir;
    const std::string path = dir / "history.sqlite";
    // The first schema's readings, in its column order.
    const char* const columns[] = {"bv",  "bi",  "vi0", "vi1", "vi2", "vo0", "vo1", "vo2", "io0", "io1",
                                   "io2", "fi0", "fi1", "fi2", "fo0", "fo1", "fo2", "ah",  "kva"};
    // Writes the first schema by hand: one INTEGER per reading in samples, and _min, _mean and
    // _max per reading in minutes and hours, with no per-reading count.
    std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE samples(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, "
                      "link INTEGER NOT NULL, conditions INTEGER NOT NULL";
    for (const char* c : columns)
        sql += std::string(", ") + c + " INTEGER";
    sql += "); CREATE INDEX samples_t ON samples(t);";
    // Values after t for one aggregate row: samples 3, link and conditions 1, then min, mean and
    // max per reading, 218/220/222 for vi0 and 100 for the rest.
    std::string oldRow = "3, 1, 1";
    for (const char* c : columns)
        oldRow += std::string(c) == "vi0" ? ", 218, 220.0, 222" : ", 100, 100.0, 100";
    for (const char* table : {"minutes", "hours"}) {
        sql += std::string(" CREATE TABLE ") + table +
               "(t INTEGER PRIMARY KEY, samples INTEGER NOT NULL, link INTEGER NOT NULL, conditions INTEGER NOT NULL";
        for (const char* c : columns)
            sql += std::string(", ") + c + "_min INTEGER, " + c + "_mean REAL, " + c + "_max INTEGER";
        sql += "); INSERT INTO " + std::string(table) + " VALUES(" + std::to_string(kStart) + ", " + oldRow + ");";
    }
    // The store's own application_id makes Open take the file as a history rather than set it
    // aside, and user_version 1 marks the first schema.
    sql += " PRAGMA application_id=" + std::to_string(HistoryStore::kApplicationId) + "; PRAGMA user_version=1;";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_close(db);
    const auto version = [&] {
        sqlite3* v = nullptr;
        sqlite3_open_v2(path.c_str(), &v, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(v, "PRAGMA user_version", -1, &s, nullptr);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(v);
        return n;
    };
    const int vi0 = ReadingIndex("vi0");
    std::string error;
    {
        HistoryStore reader;
        ASSERT_TRUE(reader.Open(path, HistoryStore::Mode::Read, error)) << error;
        const std::vector<StoredRow> rows = ReadAllRows(reader);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].samples, 3);
        EXPECT_EQ(rows[0].mean[vi0], 220.0);
        EXPECT_EQ(rows[0].count[vi0], 3) << "without a count, the row's samples stand in";
        std::vector<StoredRow> hours;
        ASSERT_TRUE(reader.ReadHours(0, INT64_MAX, [&](const StoredRow& r) { hours.push_back(r); }, error)) << error;
        ASSERT_EQ(hours.size(), 1u);
        EXPECT_EQ(hours[0].max[vi0], 222.0);
    }
    EXPECT_EQ(version(), 1) << "a reader never changes the file";

    HistoryStore store;
    // A writing Open migrates the file, raising user_version to kSchemaVersion.
    ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error)) << error;
    EXPECT_EQ(version(), HistoryStore::kSchemaVersion);
    // One minute later, in the same hour: the old hour row's three samples and this one fold to
    // four, mean (3·220+224)/4 = 221, max 224.
    ASSERT_TRUE(store.Append({OkRow(kStart + 60'000, 224)}, error)) << error;
    std::vector<StoredRow> hours;
    ASSERT_TRUE(store.ReadHours(0, INT64_MAX, [&](const StoredRow& r) { hours.push_back(r); }, error)) << error;
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(hours[0].samples, 4);
    EXPECT_EQ(hours[0].count[vi0], 4);
    EXPECT_DOUBLE_EQ(*hours[0].mean[vi0], (3 * 220.0 + 224.0) / 4);
    EXPECT_EQ(hours[0].max[vi0], 224.0);
    const std::vector<StoredRow> rows = ReadAllRows(store);
    ASSERT_EQ(rows.size(), 2u) << "the old minute row and the new full row";
    EXPECT_EQ(rows[0].count[vi0], 3);
    EXPECT_EQ(rows[1].count[vi0], 1);
}

// Ten days of rows every 10 s, retention run the way the writer runs it: a step at a time
// after each day, on a clock the test moves.
TEST(HistoryRetention, FoldsOldRowsIntoMinutesAndDropsWhatIsPastItsKeep)
{
    // Rows every 10 s make 8640 a day; with three days of full rows and eight of minutes, by the
    // end days 0 and 1 are gone, days 2 to 6 are minutes and days 7 to 9 stay full.
    TempFolder dir;
    HistoryStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir / "history.sqlite", HistoryStore::Mode::Write, error)) << error;
    const RetentionPolicy policy{/*fullDays=*/3, /*minuteDays=*/8, /*minutesPerStep=*/60};
    constexpr int64_t kEvery = 10'000;
    // Day 5, minute 5: mains fails at second 20 with the input voltage falling, and the link is
    // lost for the last 10 s of the minute. By day 10 it is a minute row.
    const int64_t failMinute = kStart + 5 * kDayMs + 5 * kMinuteMs;

    int maxFoldedPerStep = 0;
    for (int day = 0; day < 10; ++day) {
        std::vector<HistoryRow> rows;
        for (int64_t t = kStart + day * kDayMs; t < kStart + (day + 1) * kDayMs; t += kEvery) {
            // Rows at s 0 and 10 read 220; at 20, 30 and 40 they read 120, 130 and 140 with mains
            // failed; the row at s 50 is lost.
            if (t >= failMinute && t < failMinute + kMinuteMs) {
                const int64_t s = (t - failMinute) / 1000;  // 0, 10, ..., 50
                rows.push_back(s == 50 ? LostRow(t) : OkRow(t, s < 20 ? 220 : 100 + static_cast<int32_t>(s),
                                                                 s < 20 ? 0 : kMainsFailed));
            } else {
                rows.push_back(OkRow(t, 220));
            }
        }
        ASSERT_TRUE(store.Append(rows, error)) << error;
        // Retention runs as at the end of the day just appended, step by step until it reports
        // nothing left; the bound stops a run that never does.
        const int64_t now = kStart + (day + 1) * kDayMs;
        for (int steps = 0;; ++steps) {
            ASSERT_LT(steps, 10'000) << "retention never finishes";
            const int64_t before = store.FullRowCount();
            const bool more = store.RetentionStep(now, policy, error);
            ASSERT_TRUE(error.empty()) << error;
            // Rows folded by this step: the drop in full rows it made.
            maxFoldedPerStep = std::max<int>(maxFoldedPerStep, static_cast<int>(before - store.FullRowCount()));
            if (!more)
                break;
        }
    }
    // A step folds at most an hour of rows: 360 at one every 10 s.
    EXPECT_LE(maxFoldedPerStep, 360);
    // Some step did fold rows, so the limit above is not met trivially.
    EXPECT_GT(maxFoldedPerStep, 0);

    // Minute rows must lie in [now − 8 days, now − 3 days), full rows at or after now − 3 days.
    const int64_t now = kStart + 10 * kDayMs;
    const std::vector<StoredRow> rows = ReadAllRows(store);
    ASSERT_FALSE(rows.empty());
    std::map<bool, int> kinds;
    for (const StoredRow& r : rows) {
        ++kinds[r.minute];
        if (r.minute) {
            EXPECT_GE(r.timeMs, now - 8 * kDayMs) << "minute row past its keep";
            EXPECT_LT(r.timeMs, now - 3 * kDayMs);
            EXPECT_EQ(r.timeMs % kMinuteMs, 0);
        } else {
            EXPECT_GE(r.timeMs, now - 3 * kDayMs) << "full row past its keep";
        }
    }
    // Days 2 to 6 as minutes: 5 × 1440; days 7 to 9 as full rows: 3 × 8640.
    EXPECT_EQ(kinds[true], 5 * 1440);
    EXPECT_EQ(kinds[false], 3 * 8640);
    // Minute and full rows come back in one strictly rising time order, so no full row shares a
    // time with a minute row.
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LT(rows[i - 1].timeMs, rows[i].timeMs) << "rows out of order at " << i;

    const auto it = std::find_if(rows.begin(), rows.end(), [&](const StoredRow& r) { return r.timeMs == failMinute; });
    ASSERT_NE(it, rows.end());
    const StoredRow& m = *it;
    const int vi0 = ReadingIndex("vi0");
    EXPECT_TRUE(m.minute);
    EXPECT_EQ(m.timeMs, failMinute);
    // Mean over the five rows with readings: (220+220+120+130+140)/5 = 166; the lost row still
    // marks the minute Lost, and mains failed shows though the first two rows lacked it.
    EXPECT_EQ(m.samples, 5) << "the lost row brings no readings";
    EXPECT_EQ(m.link, LinkState::Lost) << "a loss inside the minute must show";
    EXPECT_EQ(m.conditions, kMainsFailed);
    EXPECT_EQ(m.min[vi0], 120.0);
    EXPECT_EQ(m.max[vi0], 220.0);
    EXPECT_DOUBLE_EQ(*m.mean[vi0], (220.0 + 220.0 + 120.0 + 130.0 + 140.0) / 5);

    // The hour rows (what a year's chart reads) hold the same failure, and go with the minutes.
    std::vector<StoredRow> hours;
    ASSERT_TRUE(store.ReadHours(0, INT64_MAX, [&](const StoredRow& r) { hours.push_back(r); }, error)) << error;
    // Hour rows exist for days 2 to 9, minute and full days alike, while those of days 0 and 1
    // went with their minutes: 8 × 24.
    EXPECT_EQ(hours.size(), 8u * 24) << "the eight days of the minute keep";
    const auto hour = std::find_if(hours.begin(), hours.end(), [&](const StoredRow& r) {
        return r.timeMs <= failMinute && failMinute < r.timeMs + 3'600'000;
    });
    ASSERT_NE(hour, hours.end());
    EXPECT_EQ(hour->link, LinkState::Lost);
    EXPECT_EQ(hour->conditions, kMainsFailed);
    // The hour's 360 rows less the lost one.
    EXPECT_EQ(hour->samples, 359);
    EXPECT_EQ(hour->min[vi0], 120.0);
    EXPECT_EQ(hour->max[vi0], 220.0);
}

}  // namespace
}  // namespace kestrin::history
