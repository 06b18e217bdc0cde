#pragma once
// The readings history in one SQLite file: full rows as the refreshes took them, and one row
// per minute (minimum, mean, maximum) once full rows are older than their keep, every row
// under the UPS that gave it. No Qt, no threads: the writer runs it on a thread of its own,
// the export and the chart read it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history_row.h"

struct sqlite3;

namespace kestrin::history {

inline constexpr int64_t kMinuteMs = 60'000;
inline constexpr int64_t kDayMs = 86'400'000;
// The UPS of a monitor that names none (--ups-name's default).
inline constexpr const char* kDefaultUpsName = "ups";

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
    // renamed aside (the new name in `notice`) and a new one starts. Rows written before the
    // history kept a UPS per row become `ups`'s, and `ups` is the one chosen. Read: never
    // changes the file; the store's first UPS is chosen. False with the reason in `error`.
    bool Open(const std::string& path, Mode mode, std::string& error, std::string* notice = nullptr,
              const std::string& ups = kDefaultUpsName);
    bool IsOpen() const { return db_ != nullptr; }

    // The UPSes with rows here, in the order they first wrote. Empty for a file of an older
    // schema, which holds one UPS's rows without its name.
    std::vector<std::string> UpsNames() const;
    // The UPS that Read, ReadHours and Append(rows) are about. Write: a new name is added.
    // Read: false with the names the store holds; a file of an older schema has only one
    // UPS, under whatever name.
    bool ChooseUps(const std::string& name, std::string& error);

    // One transaction for the whole batch, under the chosen UPS or `ups`.
    bool Append(const std::vector<HistoryRow>& rows, std::string& error);
    bool Append(const std::string& ups, const std::vector<HistoryRow>& rows, std::string& error);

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

    // Of every UPS.
    int64_t FullRowCount() const;
    int64_t MinuteRowCount() const;

    static constexpr int kSchemaVersion = 3;
    static constexpr int32_t kApplicationId = 0x4b535452;  // "KSTR"

private:
    bool Exec(const char* sql, std::string& error);
    bool Prepare(std::string& error);
    bool FoldMinutes(int64_t ups, int64_t fromMs, int64_t toMs, std::string& error);
    // The UPS's id, added in Write mode when new; nullopt (with the reason) otherwise.
    std::optional<int64_t> UpsId(const std::string& name, std::string& error);
    // Column 1 says whether a row is an aggregate (then each reading has its mean, min, max).
    bool Select(const std::string& sql, int64_t fromMs, int64_t toMs, const std::vector<int>& readings,
                const std::function<void(const StoredRow&)>& visit, std::string& error) const;
    std::string LastError() const;

    sqlite3* db_ = nullptr;
    std::string path_;
    int schema_ = 0;  // of the open file
    Mode mode_ = Mode::Read;
    int64_t chosen_ = 1;  // the chosen UPS's id
    std::map<std::string, int64_t> ids_;
};

}  // namespace kestrin::history
