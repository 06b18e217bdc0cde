#pragma once
// One row of the readings history and the table of what it holds. No Qt, no database: the
// store, the export and the chart all read the same table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/vocabulary.h"

namespace kestrin::history {

// What the monitor knew of the UPS when the row was taken.
enum class LinkState : int {
    Unknown = 0,  // no reading yet since start
    Ok = 1,
    Lost = 2,     // communication lost: the row carries no readings
};

// Abnormal conditions, one bit each, so a minute's worth folds with OR.
enum ConditionBit : int {
    kMainsFailed = 1 << 0,
    kOutputAbnormal = 1 << 1,
    kBatteryLow = 1 << 2,
    kOverload = 1 << 3,
    kOvertemperature = 1 << 4,
    kOnBypass = 1 << 5,
    kUpsOff = 1 << 6,
};

struct Reading {
    const char* column;    // in the database
    ReadingId reading;     // exports name it as the NUT server does (ExportName)
    const char* label;     // in the chart's legend, short enough to show whole
    const char* unit;
};

inline constexpr int kReadingCount = 19;
// Order is the store's column order; append only.
inline constexpr std::array<Reading, kReadingCount> kReadings{{
    {"bv", ReadingId::BV, "Battery", "V"},
    {"bi", ReadingId::BI, "Charge rate", "%"},
    {"vi0", ReadingId::Vi0, "In L1", "V"},
    {"vi1", ReadingId::Vi1, "In L2", "V"},
    {"vi2", ReadingId::Vi2, "In L3", "V"},
    {"vo0", ReadingId::Vo0, "Out L1", "V"},
    {"vo1", ReadingId::Vo1, "Out L2", "V"},
    {"vo2", ReadingId::Vo2, "Out L3", "V"},
    {"io0", ReadingId::Io0, "Load L1", "%"},
    {"io1", ReadingId::Io1, "Load L2", "%"},
    {"io2", ReadingId::Io2, "Load L3", "%"},
    {"fi0", ReadingId::Fi0, "In f L1", "Hz"},
    {"fi1", ReadingId::Fi1, "In f L2", "Hz"},
    {"fi2", ReadingId::Fi2, "In f L3", "Hz"},
    {"fo0", ReadingId::Fo0, "Out f L1", "Hz"},
    {"fo1", ReadingId::Fo1, "Out f L2", "Hz"},
    {"fo2", ReadingId::Fo2, "Out f L3", "Hz"},
    {"ah", ReadingId::BattAh, "Capacity", "Ah"},
    {"kva", ReadingId::UpsKva, "Rated power", "kVA"},
}};

int ReadingIndex(std::string_view column);  // -1 when unknown

// The NUT variable a column is exported as, with the export's unit over the stored one; null
// for a reading NUT has no name for (the frequencies of phases B and C), which the export
// leaves out.
const Variable* ExportName(const Reading& reading);

// A row as taken at a refresh: full rows carry one value per reading (or none).
struct HistoryRow {
    int64_t timeMs = 0;  // UTC
    LinkState link = LinkState::Unknown;
    int conditions = 0;  // ConditionBit
    std::array<std::optional<int32_t>, kReadingCount> values{};
};

// A row as read back: a full row (min = mean = max) or a minute's aggregate.
struct StoredRow {
    int64_t timeMs = 0;
    bool minute = false;
    int samples = 1;      // refreshes with readings that went into the row
    LinkState link = LinkState::Unknown;
    int conditions = 0;
    std::array<std::optional<double>, kReadingCount> mean{}, min{}, max{};
    // Readings behind each mean: fewer than `samples` where a source supplied that reading only
    // part of the time, so folding rows further must weight each mean by its own count.
    std::array<int, kReadingCount> count{};
};

// NUT's status words for the conditions: "OL", "OB", "BYPASS", ...; empty without a link.
std::string StatusTokens(LinkState link, int conditions);

}  // namespace kestrin::history
