#pragma once
// One row of the readings history and the table of what it holds. No Qt, no database: the
// store, the export and the chart all read the same table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    const char* nutName;   // in exports, NUT's vocabulary
    const char* label;     // in the chart's legend, short enough to show whole
    const char* unit;
    int exportScale;       // the export's unit over the stored one
};

inline constexpr int kReadingCount = 19;
// Order is the store's column order; append only.
inline constexpr std::array<Reading, kReadingCount> kReadings{{
    {"bv", "battery.voltage", "Battery", "V", 1},
    {"bi", "battery.charge.rate", "Charge rate", "%", 1},
    {"vi0", "input.L1-N.voltage", "In L1", "V", 1},
    {"vi1", "input.L2-N.voltage", "In L2", "V", 1},
    {"vi2", "input.L3-N.voltage", "In L3", "V", 1},
    {"vo0", "output.L1-N.voltage", "Out L1", "V", 1},
    {"vo1", "output.L2-N.voltage", "Out L2", "V", 1},
    {"vo2", "output.L3-N.voltage", "Out L3", "V", 1},
    {"io0", "output.L1.power.percent", "Load L1", "%", 1},
    {"io1", "output.L2.power.percent", "Load L2", "%", 1},
    {"io2", "output.L3.power.percent", "Load L3", "%", 1},
    {"fi0", "input.L1.frequency", "In f L1", "Hz", 1},
    {"fi1", "input.L2.frequency", "In f L2", "Hz", 1},
    {"fi2", "input.L3.frequency", "In f L3", "Hz", 1},
    {"fo0", "output.L1.frequency", "Out f L1", "Hz", 1},
    {"fo1", "output.L2.frequency", "Out f L2", "Hz", 1},
    {"fo2", "output.L3.frequency", "Out f L3", "Hz", 1},
    {"ah", "battery.capacity", "Capacity", "Ah", 1},
    {"kva", "ups.power.nominal", "Rated power", "kVA", 1000},
}};

int ReadingIndex(std::string_view column);  // -1 when unknown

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
