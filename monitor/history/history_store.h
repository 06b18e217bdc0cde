#pragma once
// The readings history in one SQLite file: full rows as the refreshes took them, and one row
// per minute (minimum, mean, maximum) once full rows are older than their keep. No Qt, no
// threads: the writer runs it on a thread of its own, the export and the chart read it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history_row.h"

struct sqlite3;

namespace kestrin::history {

inline constexpr int64_t kMinuteMs = 60'000;
inline constexpr int64_t kDayMs = 86'400'000;

struct RetentionPolicy {
    int fullDays = 7;
    int minuteDays = 400;
    // Minutes of full rows folded (or minute rows dropped) per step: a step is one short
    // transaction, so a reader or the next batch never waits long.
    int minutesPerStep = 60;
};

class HistoryStore {
public:
    enum class Mode { Write, Read };

    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Write: creates or migrates the file; a file that is not a history, or is damaged, is
    // renamed aside (the new name in `notice`) and a new one starts. Read: never changes the
    // file. False with the reason in `error`.
    bool Open(const std::string& path, Mode mode, std::string& error, std::string* notice = nullptr);
    bool IsOpen() const { return db_ != nullptr; }

    // One transaction for the whole batch.
    bool Append(const std::vector<HistoryRow>& rows, std::string& error);

    // One small step of retention at `nowMs`; true while more steps are due.
    bool RetentionStep(int64_t nowMs, const RetentionPolicy& policy, std::string& error);

    // Rows with from <= time <= to, oldest first, full and minute rows as they exist. With
    // `only`, just those readings are read (the chart's), the others left empty.
    bool Read(int64_t fromMs, int64_t toMs, const std::function<void(const StoredRow&)>& row,
              std::string& error, const std::vector<int>* only = nullptr) const;

    // One row per hour of everything written, kept as it is written (a year's chart reads these);
    // rows come back as aggregates.
    bool ReadHours(int64_t fromMs, int64_t toMs, const std::function<void(const StoredRow&)>& row,
                   std::string& error, const std::vector<int>* only = nullptr) const;

    int64_t FullRowCount() const;
    int64_t MinuteRowCount() const;

    static constexpr int kSchemaVersion = 2;
    static constexpr int32_t kApplicationId = 0x4b535452;  // "KSTR"

private:
    bool Exec(const char* sql, std::string& error);
    bool Prepare(std::string& error);
    bool FoldMinutes(int64_t fromMs, int64_t toMs, std::string& error);
    // Column 1 says whether a row is an aggregate (then each reading has its mean, min, max).
    bool Select(const std::string& sql, int64_t fromMs, int64_t toMs, const std::vector<int>& readings,
                const std::function<void(const StoredRow&)>& visit, std::string& error) const;
    std::string LastError() const;

    sqlite3* db_ = nullptr;
    std::string path_;
    int schema_ = 0;  // of the open file
};

}  // namespace kestrin::history
