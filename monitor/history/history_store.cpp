/*
 * Keeps the readings history in an SQLite file with three tables. Full rows go into `samples`, and
 * every Append folds them into hourly aggregates in `hours`. RetentionStep builds minute
 * aggregates in `minutes` from full rows older than the full-row keep, and later drops old minutes
 * and hours. Open must come first: in write mode it checks the file, sets a damaged or foreign one
 * aside, migrates the schema step by step and registers the UPS; in read mode it opens the file
 * read-only and migrates nothing. The chosen UPS id filters every Read and ReadHours, and ids_
 * caches name-to-id lookups for the open file.
 */
#include "history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "sqlite_statement.h"
#include "state_paths.h"

namespace kestrin::history {

namespace {

// Floors toward minus infinity, where plain division truncates toward zero. For ms = -1, q is 0
// and the remainder is negative, so the result is -kMinuteMs, the start of the minute that holds
// it.
int64_t FloorMinute(int64_t ms)
{
    const int64_t q = ms / kMinuteMs;
    return (ms % kMinuteMs < 0 ? q - 1 : q) * kMinuteMs;
}

// Each column comes with a leading ", ", so the result appends straight after a fixed column list.
std::string FullColumns(const char* suffix)
{
    std::string s;
    for (const Reading& r : kReadings)
        (s += ", ") += std::string(r.column) + suffix;
    return s;
}

// The version-1 shape of an aggregate table: one row per bucket start t, with minimum and maximum
// stored as integers and the mean as a real.
std::string AggregateTable(const char* name)
{
    std::string sql = std::string("CREATE TABLE ") + name +
                      "(t INTEGER PRIMARY KEY, samples INTEGER NOT NULL, link INTEGER NOT NULL, "
                      "conditions INTEGER NOT NULL";
    for (const Reading& r : kReadings) {
        const std::string c = r.column;
        sql += ", " + c + "_min INTEGER, " + c + "_mean REAL, " + c + "_max INTEGER";
    }
    return sql + ");\n";
}

// The argument is unused, because the first schema has no UPS names.
std::string CreateSql(const std::string&)
{
    std::string full = "CREATE TABLE samples(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, "
                       "link INTEGER NOT NULL, conditions INTEGER NOT NULL";
    for (const Reading& r : kReadings)
        (full += ", ") += std::string(r.column) + " INTEGER";
    full += ");\nCREATE INDEX samples_t ON samples(t);\n";
    // Hours are kept up to date as rows are written, so a year's chart reads 9000 rows, not
    // half a million.
    return full + AggregateTable("minutes") + AggregateTable("hours");
}

// Each step takes the schema from the version before it to its own, inside one transaction.
// `firstUps` owns the rows written before rows carried their UPS.
struct Migration {
    // The schema version the step leaves the file at; kMigrations lists the steps in ascending
    // order of it.
    int to;
    std::string (*sql)(const std::string& firstUps);
};
// Each aggregate also keeps how many readings went into each mean: a source that supplies a
// reading only part of the time leaves fewer of it than the row has samples.
std::string CountColumnsSql(const std::string&)
{
    // Rows already present get NULL counts; UpsertAggregate and Select then weight them by their
    // samples.
    std::string sql;
    for (const char* table : {"minutes", "hours"})
        for (const Reading& r : kReadings)
            sql += std::string("ALTER TABLE ") + table + " ADD COLUMN " + r.column + "_n INTEGER;\n";
    return sql;
}

// SQL's own quoting for a name that comes from the settings file.
std::string Quoted(const std::string& text)
{
    // %Q wraps the text in single quotes and doubles any quote inside it. A null result gives an
    // empty quoted name.
    char* q = sqlite3_mprintf("%Q", text.c_str());
    std::string s = q ? q : "''";
    sqlite3_free(q);
    return s;
}

// The same list is used on both sides of the INSERT ... SELECT in UpsKeySql, so each column is
// copied into its namesake.
std::string AggregateColumnNames()
{
    std::string s = "samples, link, conditions";
    for (const Reading& r : kReadings) {
        const std::string c = r.column;
        s += ", " + c + "_min, " + c + "_mean, " + c + "_max, " + c + "_n";
    }
    return s;
}

// Rows keyed by UPS. A UPS is a small integer with its name in a table of its own: a name
// repeated in every row would make each of half a million minute rows longer, and a renamed
// UPS would be one update. Full rows get their column in place (a week of them is not
// rewritten; all of them are the first UPS's); the aggregates get (ups, t) for a key, which
// SQLite can only give a new table. Without a rowid, each UPS's rows lie together in key
// order: a year's chart of one UPS reads its own hours and nothing of the others'.
std::string UpsKeySql(const std::string& firstUps)
{
    // Existing full rows take UPS 1 through the column default, which is also what lets a NOT NULL
    // column be added to a table that already has rows.
    std::string sql = "CREATE TABLE ups(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);\n"
                      "INSERT INTO ups(id, name) VALUES(1, " + Quoted(firstUps) + ");\n"
                      "ALTER TABLE samples ADD COLUMN ups INTEGER NOT NULL DEFAULT 1;\n"
                      "DROP INDEX samples_t;\n"
                      "CREATE INDEX samples_ups_t ON samples(ups, t);\n";
    const std::string columns = AggregateColumnNames();
    // For each aggregate table: create the keyed copy, copy every row into it under UPS 1, drop
    // the old table and give the copy the old name, so the rest of the code keeps using minutes
    // and hours.
    for (const std::string table : {"minutes", "hours"}) {
        std::string create = "CREATE TABLE " + table + "_by_ups(ups INTEGER NOT NULL, t INTEGER NOT NULL, "
                             "samples INTEGER NOT NULL, link INTEGER NOT NULL, conditions INTEGER NOT NULL";
        for (const Reading& r : kReadings) {
            const std::string c = r.column;
            create += ", " + c + "_min INTEGER, " + c + "_mean REAL, " + c + "_max INTEGER, " + c + "_n INTEGER";
        }
        sql += create + ", PRIMARY KEY(ups, t)) WITHOUT ROWID;\n";
        sql += "INSERT INTO " + table + "_by_ups(ups, t, " + columns + ") SELECT 1, t, " + columns + " FROM " +
               table + ";\n";
        sql += "DROP TABLE " + table + ";\nALTER TABLE " + table + "_by_ups RENAME TO " + table + ";\n";
    }
    return sql;
}

// Open runs each step whose version is above the file's, in this order. A fresh file runs all
// three steps; a file at version 1 runs 2, then 3.
const Migration kMigrations[] = {
    {1, CreateSql},
    {2, CountColumnsSql},
    {3, UpsKeySql},
};

// Any stat failure counts as absent, not only a missing file.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A compact UTC date and time of the form YYYYMMDDTHHMMSSZ, used to name a file that is set aside.
std::string UtcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Never deletes: the operator may want the old file back, or a tool may rescue it.
bool SetAside(const std::string& path, std::string& newName, std::string& error)
{
    // If the stamped name is taken, the suffixes -2, -3 and so on are tried until one is free.
    std::string base = path + ".unreadable-" + UtcStamp();
    newName = base;
    for (int n = 2; Exists(newName); ++n)
        newName = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), newName.c_str()) != 0) {
        error = "cannot rename " + path + " aside: " + std::strerror(errno);
        return false;
    }
    // The -wal and -shm side files, when present, are moved under the new name with their suffix.
    // A failure here goes unreported, since the main file has already moved.
    for (const char* side : {"-wal", "-shm"})
        if (Exists(path + side))
            ::rename((path + side).c_str(), (newName + side).c_str());
    return true;
}

// Accumulates one bucket (a minute or an hour) of one UPS. t is the bucket start, and sum holds
// each mean times its count so that means of different weights combine. lo and hi track the
// extremes.
struct MinuteAcc {
    int64_t t = 0;
    int64_t samples = 0;
    bool anyOk = false, anyLost = false;
    int conditions = 0;
    std::array<double, kReadingCount> sum{};
    std::array<int64_t, kReadingCount> count{};
    std::array<double, kReadingCount> lo{}, hi{};

    // The first contribution sets lo and hi; later ones widen them. Example: a bucket mean of 230
    // over 4 readings plus a row of 234 gives sum 920 + 234 = 1154 and count 5, so the mean is
    // 230.8.
    void Add(int i, double mean, double min, double max, int64_t n)
    {
        if (count[i] == 0) {
            lo[i] = min;
            hi[i] = max;
        } else {
            lo[i] = std::min(lo[i], min);
            hi[i] = std::max(hi[i], max);
        }
        sum[i] += mean * static_cast<double>(n);
        count[i] += n;
    }

    // A full row: its link, its conditions while the link was up, its readings.
    void AddRow(LinkState link, int rowConditions, const std::array<std::optional<double>, kReadingCount>& values)
    {
        // Lost and Ok are remembered separately so the merged link can prefer Lost. Conditions
        // count only while the link was up.
        anyLost |= link == LinkState::Lost;
        anyOk |= link == LinkState::Ok;
        if (link == LinkState::Ok)
            conditions |= rowConditions;
        bool any = false;
        for (int i = 0; i < kReadingCount; ++i) {
            if (!values[i])
                continue;
            Add(i, *values[i], *values[i], *values[i], 1);
            any = true;
        }
        // A row with no readings, such as one taken while the link was lost, still sets the link
        // flags but adds no sample.
        samples += any ? 1 : 0;
    }
};

// Folds `acc` into its row of an aggregate table (minutes or hours), merging with what is
// there: rows that come late (after a clock step) are merged, never lost.
bool UpsertAggregate(sqlite3* db, const std::string& table, int64_t ups, MinuteAcc& acc)
{
    std::string columns;
    for (const Reading& r : kReadings) {
        const std::string c = r.column;
        columns += ", " + c + "_min, " + c + "_mean, " + c + "_max, " + c + "_n";
    }
    // Column positions in the existing row: 0 is samples, 1 is link, 2 is conditions, then four
    // per reading i starting at 3 + 4i: min, mean, max, count.
    const std::string existingSql = "SELECT samples, link, conditions" + columns + " FROM " + table + " WHERE ups = ? AND t = ?";
    // The table is keyed by (ups, t), so REPLACE overwrites the bucket's row with the merged
    // values. Both statements are prepared on each call.
    std::string insertSql = "INSERT OR REPLACE INTO " + table + "(ups, t, samples, link, conditions" + columns +
                            ") VALUES(?, ?, ?, ?, ?";
    for (int i = 0; i < kReadingCount * 4; ++i)
        insertSql += ", ?";
    insertSql += ")";
    Statement existing(db, existingSql.c_str());
    Statement insert(db, insertSql.c_str());
    if (!existing.Ok() || !insert.Ok())
        return false;
    existing.Bind(1, ups);
    existing.Bind(2, acc.t);
    // The stored row is folded into acc itself, so the call changes the caller's accumulator.
    if (existing.Step() == SQLITE_ROW) {
        const LinkState link = static_cast<LinkState>(existing.Int(1));
        acc.anyLost |= link == LinkState::Lost;
        acc.anyOk |= link == LinkState::Ok;
        acc.samples += existing.Int(0);
        acc.conditions |= static_cast<int>(existing.Int(2));
        for (int i = 0; i < kReadingCount; ++i) {
            const int col = 3 + 4 * i;
            if (existing.Null(col + 1))
                continue;
            // A row from before the counts were kept is weighted as it was then, by its samples:
            // exact for a source that supplies every reading at every refresh.
            const int64_t n = existing.Null(col + 3) ? existing.Int(0) : existing.Int(col + 3);
            // The max with 1 keeps a stored mean from getting zero weight when its count or
            // samples is 0.
            acc.Add(i, existing.Real(col + 1), existing.Real(col), existing.Real(col + 2), std::max<int64_t>(1, n));
        }
    }
    // Lost wins over Ok, and Ok over Unknown, so one lost refresh marks the whole bucket lost.
    const LinkState link = acc.anyLost ? LinkState::Lost : acc.anyOk ? LinkState::Ok : LinkState::Unknown;
    insert.Bind(1, ups);
    insert.Bind(2, acc.t);
    insert.Bind(3, acc.samples);
    insert.Bind(4, static_cast<int64_t>(link));
    insert.Bind(5, static_cast<int64_t>(acc.conditions));
    for (int i = 0; i < kReadingCount; ++i) {
        const int at = 6 + 4 * i;
        // A reading with no contributions gets all four columns NULL, so its mean reads back as
        // absent.
        if (acc.count[i] == 0) {
            for (int k = 0; k < 4; ++k)
                insert.BindNull(at + k);
            continue;
        }
        // Minimum and maximum are rounded to integers to fit their INTEGER columns; only the mean
        // keeps its fraction.
        insert.Bind(at, static_cast<int64_t>(std::llround(acc.lo[i])));
        insert.Bind(at + 1, acc.sum[i] / static_cast<double>(acc.count[i]));
        insert.Bind(at + 2, static_cast<int64_t>(std::llround(acc.hi[i])));
        insert.Bind(at + 3, acc.count[i]);
    }
    return insert.Step() == SQLITE_DONE;
}

// The same flooring as FloorMinute, to the start of the hour (3,600,000 ms).
int64_t FloorHour(int64_t ms)
{
    constexpr int64_t kHourMs = 3'600'000;
    const int64_t q = ms / kHourMs;
    return (ms % kHourMs < 0 ? q - 1 : q) * kHourMs;
}

}  // namespace

HistoryStore::~HistoryStore()
{
    if (db_)
        sqlite3_close_v2(db_);
}

std::string HistoryStore::LastError() const
{
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

// sqlite3_exec runs each statement in sql in turn, so a single call can carry a whole migration.
bool HistoryStore::Exec(const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = path_ + ": " + (message ? message : LastError());
    sqlite3_free(message);
    return false;
}

bool HistoryStore::Open(const std::string& path, Mode mode, std::string& error, std::string* notice,
                        const std::string& ups)
{
    path_ = path;
    mode_ = mode;
    ids_.clear();
    // Reading requires an existing file, so this mode never creates an empty file at a mistyped
    // path.
    if (mode == Mode::Read) {
        if (!Exists(path)) {
            error = "no history at " + path;
            return false;
        }
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            error = "cannot open " + path + ": " + LastError();
            return false;
        }
        // Waits up to 5 seconds while another connection holds a lock, instead of failing at once.
        sqlite3_busy_timeout(db_, 5000);
        Statement id(db_, "SELECT (SELECT application_id FROM pragma_application_id), "
                          "(SELECT user_version FROM pragma_user_version)");
        if (!id.Ok() || id.Step() != SQLITE_ROW || id.Int(0) != kApplicationId) {
            error = path + " is not a Kestrin history";
            return false;
        }
        // A reader never migrates: a file no newer monitor has opened yet is read as it is.
        schema_ = static_cast<int>(id.Int(1));
        // Files before schema 3 have no ups table. From schema 3 on, the lowest id is chosen until
        // ChooseUps picks another. The ups argument is not used in this mode.
        if (schema_ >= 3) {
            Statement first(db_, "SELECT min(id) FROM ups");
            if (first.Ok() && first.Step() == SQLITE_ROW && !first.Null(0))
                chosen_ = first.Int(0);
        }
        return true;
    }

    if (!MakeParentFolders(path, error))
        return false;
    // At most two passes: the first may set a bad file aside, and the second must find the fresh
    // file sound or Open fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            error = "cannot open " + path + ": " + LastError();
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        // Whether this file is ours and whole; the answer decides between using it and
        // setting it aside. Only a damaged or foreign file is set aside, never one that is
        // merely locked or unreadable for permissions.
        std::string why;
        int code = SQLITE_OK;
        {
            // A file with no schema objects is accepted whatever its application id, since a new
            // file has none; any other file must carry the id.
            Statement probe(db_, "SELECT (SELECT count(*) FROM sqlite_schema), "
                                 "(SELECT application_id FROM pragma_application_id), "
                                 "(SELECT user_version FROM pragma_user_version)");
            code = probe.Ok() ? probe.Step() : probe.Code();
            if (code == SQLITE_ROW) {
                const bool empty = probe.Int(0) == 0;
                if (!empty && probe.Int(1) != kApplicationId)
                    why = "is not a Kestrin history";
                else if (probe.Int(2) > kSchemaVersion) {
                    error = path + " was written by a newer Kestrin (schema " +
                            std::to_string(probe.Int(2)) + "); it is left as it is";
                    return false;
                }
                code = SQLITE_OK;
            }
        }
        // Only these two codes mean the content itself is bad. Busy, locked or permission errors
        // make Open fail and leave the file where it is.
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            why = "is damaged or not a database";
        else if (code != SQLITE_OK) {
            error = "cannot read " + path + ": " + LastError();
            return false;
        }
        if (why.empty()) {
            Statement check(db_, "PRAGMA quick_check");
            const int rc = check.Ok() ? check.Step() : check.Code();
            // quick_check returns "ok" as its first row for a sound file. Any other first row, or
            // a corruption code, marks the file damaged.
            if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || (rc == SQLITE_ROW && check.Text(0) != "ok"))
                why = "is damaged";
        }
        if (!why.empty()) {
            if (attempt > 0) {
                error = path + " " + why + " even after a fresh start";
                return false;
            }
            sqlite3_close_v2(db_);
            db_ = nullptr;
            std::string aside;
            if (!SetAside(path, aside, error))
                return false;
            // The notice is optional; when the caller passes one, it says where the old file went.
            if (notice)
                *notice = "history " + path + " " + why + "; kept as " + aside + ", a new history starts";
            continue;
        }
        break;
    }

    // WAL: a reader (the export, the chart) never blocks the writer. FULL: a committed batch
    // survives a power cut, not only a crash; one sync a minute costs nothing.
    // The writer only appends and folds: a small page cache keeps the monitor small.
    if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-256;", error))
        return false;
    int current = 0;
    {
        // Finished before the migrations: an open statement would keep a table from being dropped.
        Statement version(db_, "PRAGMA user_version");
        current = version.Ok() && version.Step() == SQLITE_ROW ? static_cast<int>(version.Int(0)) : 0;
    }
    // Each step runs in its own immediate transaction, together with setting the application id
    // and the new version. A failed step rolls back entirely, while earlier steps stay committed.
    // The ups argument becomes the owner of the existing rows when UpsKeySql runs.
    for (const Migration& m : kMigrations) {
        if (m.to <= current)
            continue;
        const std::string sql = "BEGIN IMMEDIATE;\n" + m.sql(ups) + "PRAGMA application_id=" +
                                std::to_string(kApplicationId) + ";\nPRAGMA user_version=" +
                                std::to_string(m.to) + ";\nCOMMIT;";
        if (!Exec(sql.c_str(), error)) {
            std::string ignored;
            Exec("ROLLBACK", ignored);
            return false;
        }
        current = m.to;
    }
    schema_ = current;
    // In write mode this registers the UPS name if it is new and makes it the chosen UPS.
    return ChooseUps(ups, error);
}

// Names are cached per open file, and Open clears the cache because ids belong to one file. In
// write mode an unknown name is inserted first, and OR IGNORE keeps the existing id of a name
// already present. In read mode an unknown name ends in an error that lists the names the file
// holds.
std::optional<int64_t> HistoryStore::UpsId(const std::string& name, std::string& error)
{
    if (auto known = ids_.find(name); known != ids_.end())
        return known->second;
    if (mode_ == Mode::Write) {
        Statement add(db_, "INSERT OR IGNORE INTO ups(name) VALUES(?)");
        if (add.Ok())
            sqlite3_bind_text(add.Raw(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (!add.Ok() || add.Step() != SQLITE_DONE) {
            error = path_ + ": " + LastError();
            return std::nullopt;
        }
    }
    Statement find(db_, "SELECT id FROM ups WHERE name = ?");
    if (find.Ok())
        sqlite3_bind_text(find.Raw(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = find.Ok() ? find.Step() : find.Code();
    if (rc == SQLITE_ROW)
        return ids_[name] = find.Int(0);
    if (rc != SQLITE_DONE) {
        error = path_ + ": " + LastError();
        return std::nullopt;
    }
    std::string names;
    for (const std::string& n : UpsNames())
        names += (names.empty() ? "" : ", ") + n;
    error = path_ + " holds no rows of UPS '" + name + "'; " +
            (names.empty() ? std::string("it holds none yet") : "it holds: " + names);
    return std::nullopt;
}

std::vector<std::string> HistoryStore::UpsNames() const
{
    std::vector<std::string> names;
    // Empty for a file before schema 3, which holds no names.
    if (!db_ || schema_ < 3)
        return names;
    Statement all(db_, "SELECT name FROM ups ORDER BY id");
    if (all.Ok())
        while (all.Step() == SQLITE_ROW)
            names.push_back(all.Text(0));
    return names;
}

bool HistoryStore::ChooseUps(const std::string& name, std::string& error)
{
    if (!db_) {
        error = "history is not open";
        return false;
    }
    if (schema_ < 3)
        return true;  // one UPS, unnamed
    const auto id = UpsId(name, error);
    if (!id)
        return false;
    chosen_ = *id;
    return true;
}

bool HistoryStore::Append(const std::string& ups, const std::vector<HistoryRow>& rows, std::string& error)
{
    if (!db_) {
        error = "history is not open";
        return false;
    }
    const auto id = UpsId(ups, error);
    if (!id)
        return false;
    // Switches to this UPS's id for this one batch only, so the UPS chosen for reading stays as it
    // was.
    const int64_t chosen = std::exchange(chosen_, *id);
    const bool ok = Append(rows, error);
    chosen_ = chosen;
    return ok;
}

bool HistoryStore::Append(const std::vector<HistoryRow>& rows, std::string& error)
{
    if (!db_) {
        error = "history is not open";
        return false;
    }
    std::string sql = "INSERT INTO samples(ups, t, link, conditions" + FullColumns("") + ") VALUES(?, ?, ?, ?";
    for (int i = 0; i < kReadingCount; ++i)
        sql += ", ?";
    sql += ")";
    // The whole batch is one transaction: its full rows and the hours they touch commit together
    // or not at all.
    if (!Exec("BEGIN IMMEDIATE", error))
        return false;
    Statement insert(db_, sql.c_str());
    bool ok = insert.Ok();
    MinuteAcc hour;
    bool haveHour = false;
    std::array<std::optional<double>, kReadingCount> values{};
    for (const HistoryRow& row : rows) {
        if (!ok)
            break;
        // Rows of the same hour are gathered and upserted once when the hour changes. Rows out of
        // time order upsert an hour more than once; UpsertAggregate merges each time with the row
        // written earlier in this transaction.
        if (haveHour && FloorHour(row.timeMs) != hour.t) {
            ok = UpsertAggregate(db_, "hours", chosen_, hour);
            haveHour = false;
        }
        if (!haveHour) {
            hour = MinuteAcc{};
            hour.t = FloorHour(row.timeMs);
            haveHour = true;
        }
        for (int i = 0; i < kReadingCount; ++i)
            values[i] = row.values[i] ? std::optional<double>(*row.values[i]) : std::nullopt;
        hour.AddRow(row.link, row.conditions, values);
        insert.Bind(1, chosen_);
        insert.Bind(2, row.timeMs);
        insert.Bind(3, static_cast<int64_t>(row.link));
        insert.Bind(4, static_cast<int64_t>(row.conditions));
        for (int i = 0; i < kReadingCount; ++i)
            insert.Bind(5 + i, row.values[i]);
        ok = ok && insert.Step() == SQLITE_DONE;
        insert.Reset();
    }
    if (ok && haveHour)
        ok = UpsertAggregate(db_, "hours", chosen_, hour);
    // error is filled from SQLite only when nothing before set it, as after a failed insert. An
    // empty batch commits an empty transaction and returns true.
    if (!ok || !Exec("COMMIT", error)) {
        if (error.empty())
            error = path_ + ": " + LastError();
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

// Runs inside the caller's transaction and covers [fromMs, toMs) of one UPS. Rows are read in time
// order, and each minute's rows go into one accumulator, which is upserted into minutes when the
// next minute starts. Only after every upsert has succeeded are the range's full rows deleted.
bool HistoryStore::FoldMinutes(int64_t ups, int64_t fromMs, int64_t toMs, std::string& error)
{
    const std::string selectSql = "SELECT t, link, conditions" + FullColumns("") +
                                  " FROM samples WHERE ups = ?1 AND t >= ?2 AND t < ?3 ORDER BY t";
    Statement select(db_, selectSql.c_str());
    Statement remove(db_, "DELETE FROM samples WHERE ups = ?1 AND t >= ?2 AND t < ?3");
    if (!select.Ok() || !remove.Ok()) {
        error = path_ + ": " + LastError();
        return false;
    }
    select.Bind(1, ups);
    select.Bind(2, fromMs);
    select.Bind(3, toMs);
    MinuteAcc acc;
    bool have = false;
    std::array<std::optional<double>, kReadingCount> values{};
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        const int64_t minute = FloorMinute(select.Int(0));
        if (have && minute != acc.t) {
            if (!UpsertAggregate(db_, "minutes", ups, acc)) {
                error = path_ + ": " + LastError();
                return false;
            }
            have = false;
        }
        if (!have) {
            acc = MinuteAcc{};
            acc.t = minute;
            have = true;
        }
        // The reading columns start at 3, after t, link and conditions.
        for (int i = 0; i < kReadingCount; ++i)
            values[i] = select.MaybeReal(3 + i);
        acc.AddRow(static_cast<LinkState>(select.Int(1)), static_cast<int>(select.Int(2)), values);
    }
    if (rc != SQLITE_DONE || (have && !UpsertAggregate(db_, "minutes", ups, acc))) {
        error = path_ + ": " + LastError();
        return false;
    }
    remove.Bind(1, ups);
    remove.Bind(2, fromMs);
    remove.Bind(3, toMs);
    if (remove.Step() != SQLITE_DONE) {
        error = path_ + ": " + LastError();
        return false;
    }
    return true;
}

bool HistoryStore::RetentionStep(int64_t nowMs, const RetentionPolicy& policy, std::string& error)
{
    if (!db_) {
        error = "history is not open";
        return false;
    }
    // The full-row cutoff is floored to a minute, so no minute is ever split between folded and
    // full rows. The minute cutoff is not floored.
    const int64_t fullCutoff = FloorMinute(nowMs - policy.fullDays * kDayMs);
    const int64_t minuteCutoff = nowMs - policy.minuteDays * kDayMs;
    // The width of one fold step, at least one minute even when minutesPerStep is 0 or negative.
    const int64_t span = std::max(1, policy.minutesPerStep) * kMinuteMs;
    // Each UPS on its own: min(t) of one UPS is one look into the (ups, t) keys, where the
    // oldest of all of them would read every key.
    std::vector<int64_t> ups;
    {
        // Read before the transaction starts. A failed query leaves the list empty, and the step
        // then does nothing.
        Statement all(db_, "SELECT id FROM ups ORDER BY id");
        if (all.Ok())
            while (all.Step() == SQLITE_ROW)
                ups.push_back(all.Int(0));
    }
    auto oldest = [this](const char* table, int64_t id) -> std::optional<int64_t> {
        Statement s(db_, (std::string("SELECT min(t) FROM ") + table + " WHERE ups = ?").c_str());
        s.Bind(1, id);
        if (s.Ok() && s.Step() == SQLITE_ROW && !s.Null(0))
            return s.Int(0);
        return std::nullopt;
    };
    if (!Exec("BEGIN IMMEDIATE", error))
        return false;
    bool ok = true;
    for (size_t k = 0; k < ups.size() && ok; ++k) {
        const int64_t id = ups[k];
        // Folds only the oldest span of full rows per call. With the oldest row at 12:03:20 and 10
        // minutes per step, it folds 12:03 up to 12:13, or up to the cutoff if that comes earlier.
        if (auto t = oldest("samples", id); t && *t < fullCutoff) {
            const int64_t from = FloorMinute(*t);
            ok = FoldMinutes(id, from, std::min(from + span, fullCutoff), error);
        }
        // Runs only when the fold succeeded. A step drops minutes from the oldest up to 24 spans
        // later, never past the minute cutoff.
        if (auto t = oldest("minutes", id); ok && t && *t < minuteCutoff) {
            // Dropping is cheaper than folding: a day's worth at a time is still a short step.
            const int64_t until = std::min(*t + span * 24, minuteCutoff);
            Statement drop(db_, "DELETE FROM minutes WHERE ups = ? AND t < ?");
            drop.Bind(1, id);
            drop.Bind(2, until);
            ok = drop.Ok() && drop.Step() == SQLITE_DONE;
            // An hour goes once all of it is past the keep.
            Statement dropHours(db_, "DELETE FROM hours WHERE ups = ? AND t <= ?");
            dropHours.Bind(1, id);
            // Example: until = 15:30 deletes hour rows with t up to 14:30. The 14:00 hour, which
            // ends at 15:00, goes, and the 15:00 hour stays. Hours are dropped only here, together
            // with old minutes.
            dropHours.Bind(2, until - 3'600'000);
            ok = ok && dropHours.Ok() && dropHours.Step() == SQLITE_DONE;
            if (!ok)
                error = path_ + ": " + LastError();
        }
    }
    // All UPSes' steps commit together; any failure rolls back every one of them.
    if (!ok || !Exec("COMMIT", error)) {
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    // true means some UPS still has rows past a cutoff, so the caller can step again. false means
    // either nothing is left or the step failed; every failure path above fills error.
    for (const int64_t id : ups) {
        const auto fullLeft = oldest("samples", id);
        const auto minuteLeft = oldest("minutes", id);
        if ((fullLeft && *fullLeft < fullCutoff) || (minuteLeft && *minuteLeft < minuteCutoff))
            return true;
    }
    return false;
}

namespace {

// Keeps table order whatever the order of `only`. Duplicates and out-of-range indices in it have
// no effect, and null means every reading.
std::vector<int> ChosenReadings(const std::vector<int>* only)
{
    std::vector<int> readings;
    for (int i = 0; i < kReadingCount; ++i)
        if (!only || std::find(only->begin(), only->end(), i) != only->end())
            readings.push_back(i);
    return readings;
}

// The order here is mean, min, max, count, unlike the stored order of min, mean, max; Select reads
// four columns per reading in this order. Before schema 2 there are no count columns, and a NULL
// literal takes their place.
std::string AggregateColumns(const std::vector<int>& readings, bool withCounts)
{
    std::string columns;
    for (int i : readings) {
        const std::string c = kReadings[i].column;
        columns += ", " + c + "_mean, " + c + "_min, " + c + "_max, " + (withCounts ? c + "_n" : "NULL");
    }
    return columns;
}

}  // namespace

bool HistoryStore::Read(int64_t fromMs, int64_t toMs, const std::function<void(const StoredRow&)>& visit,
                        std::string& error, const std::vector<int>* only) const
{
    const std::vector<int> readings = ChosenReadings(only);
    // A full row's reading stands for its own minimum and maximum; the row counts as a sample
    // when it carries any reading.
    const std::string where = schema_ >= 3 ? " WHERE ups = ?3 AND t BETWEEN ?1 AND ?2" : " WHERE t BETWEEN ?1 AND ?2";
    // Column 1 tells minute rows (1) from full rows (0). The full-row half lines its columns up
    // with the aggregate half: the value as the mean, two NULLs for min and max, and whether the
    // value is present as the count.
    std::string sql = "SELECT t, 1, samples, link, conditions" + AggregateColumns(readings, schema_ >= 2) +
                      " FROM minutes" + where + " UNION ALL SELECT t, 0, link = 1, link, conditions";
    for (int i : readings) {
        const std::string c = kReadings[i].column;
        sql += ", " + c + ", NULL, NULL, " + c + " IS NOT NULL";
    }
    // ORDER BY 1 sorts the union by t, interleaving minute and full rows. BETWEEN makes both
    // bounds inclusive.
    sql += " FROM samples" + where + " ORDER BY 1";
    return Select(sql, fromMs, toMs, readings, visit, error);
}

bool HistoryStore::ReadHours(int64_t fromMs, int64_t toMs, const std::function<void(const StoredRow&)>& visit,
                             std::string& error, const std::vector<int>* only) const
{
    const std::vector<int> readings = ChosenReadings(only);
    const std::string sql = "SELECT t, 1, samples, link, conditions" + AggregateColumns(readings, schema_ >= 2) +
                            " FROM hours" +
                            (schema_ >= 3 ? " WHERE ups = ?3 AND t BETWEEN ?1 AND ?2" : " WHERE t BETWEEN ?1 AND ?2") +
                            " ORDER BY t";
    // fromMs is floored to the hour, so an hour that starts before fromMs but reaches past it is
    // included: from 10:20, the 10:00 hour is read.
    return Select(sql, FloorHour(fromMs), toMs, readings, visit, error);
}

bool HistoryStore::Select(const std::string& sql, int64_t fromMs, int64_t toMs, const std::vector<int>& readings,
                          const std::function<void(const StoredRow&)>& visit, std::string& error) const
{
    if (!db_) {
        error = "history is not open";
        return false;
    }
    Statement select(db_, sql.c_str());
    if (!select.Ok()) {
        error = path_ + ": " + LastError();
        return false;
    }
    select.Bind(1, fromMs);
    select.Bind(2, toMs);
    // Before schema 3 the query has no ?3, so nothing more is bound.
    if (schema_ >= 3)
        select.Bind(3, chosen_);
    // One StoredRow is reused for every visit, so the visitor must copy what it keeps. Readings
    // outside `readings` stay absent, because they are never written.
    StoredRow row;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        row.timeMs = select.Int(0);
        row.minute = select.Int(1) != 0;
        row.samples = static_cast<int>(select.Int(2));
        row.link = static_cast<LinkState>(select.Int(3));
        row.conditions = static_cast<int>(select.Int(4));
        for (size_t k = 0; k < readings.size(); ++k) {
            const int i = readings[k];
            const int col = 5 + 4 * static_cast<int>(k);
            row.mean[i] = select.MaybeReal(col);
            // Full rows have NULL min and max columns, so their mean is copied into both.
            row.min[i] = row.minute ? select.MaybeReal(col + 1) : row.mean[i];
            row.max[i] = row.minute ? select.MaybeReal(col + 2) : row.mean[i];
            // Without a count (a row from before they were kept) the row's samples stand in.
            row.count[i] = !row.mean[i] ? 0 : select.Null(col + 3) ? row.samples : static_cast<int>(select.Int(col + 3));
        }
        visit(row);
    }
    if (rc != SQLITE_DONE) {
        error = path_ + ": " + LastError();
        return false;
    }
    return true;
}

// Counts the rows of every UPS, not only the chosen one; returns -1 when the query fails.
int64_t HistoryStore::FullRowCount() const
{
    Statement s(db_, "SELECT count(*) FROM samples");
    return s.Ok() && s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

// Like FullRowCount, across every UPS's minute aggregates, and -1 on failure.
int64_t HistoryStore::MinuteRowCount() const
{
    Statement s(db_, "SELECT count(*) FROM minutes");
    return s.Ok() && s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

}  // namespace kestrin::history
