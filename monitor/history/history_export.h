#pragma once
// Rows of the history as CSV or JSON lines, with NUT's names for the readings.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "history_row.h"

namespace kestrin::history {

class HistoryStore;

enum class ExportFormat { Csv, Json };

// The CSV header: time, kind, samples, link, ups.status, then each reading's name, name.min,
// name.max.
std::string CsvHeader();
std::string CsvLine(const StoredRow& row);
std::string JsonLine(const StoredRow& row);

// Writes the rows of [fromMs, toMs]; false with the reason.
bool ExportRange(const HistoryStore& store, int64_t fromMs, int64_t toMs, ExportFormat format,
                 std::FILE* out, std::string& error);

// The `history` setting of the settings file (--config FILE, or the user's own when empty):
// the file, empty for the default, or false with the reason.
using ConfiguredHistory = std::function<bool(const std::string& configFile, std::string& path,
                                             std::string& error)>;

// `kestrin history [--ups NAME] [--from TIME] [--to TIME] [--csv | --json] [--history FILE]
// [--config FILE]`: the exit status (2 for bad arguments, a bad time, a UPS the history does not
// hold or none named where it holds several; 1 when the history cannot be read).
int RunHistoryCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      int64_t nowMs, const ConfiguredHistory& configured = {});

}  // namespace kestrin::history
