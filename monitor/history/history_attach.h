#pragma once
// The readings history, hanging off a running monitor in either front end.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {
class MonitorDriver;
}

namespace kestrin::history {

struct HistoryFlags {
    bool off = false;           // --no-history
    bool conflicting = false;   // --history with --no-history
    std::string path;           // --history FILE; empty: the default place
    std::string fullDays;       // --history-full-days N (7)
    std::string minuteDays;     // --history-minute-days N (400)
    std::string batchSeconds;   // --history-batch-seconds N (60)
};

template <class Options>
HistoryFlags HistoryFlagsFrom(const Options& o)
{
    return {o.Has("--no-history"), o.Has("--no-history") && o.Has("--history"), o.Value("--history"),
            o.Value("--history-full-days"), o.Value("--history-minute-days"),
            o.Value("--history-batch-seconds")};
}

// The file the window's history chart reads: the flag's, the default, or empty when off.
std::string HistoryPath(const HistoryFlags& flags);

// False, after saying why, only for bad flags: a file that cannot be written never stops the
// monitor, its rows wait in memory.
// Rows go under `ups`, the UPS's name.
bool AttachHistory(MonitorDriver& driver, const HistoryFlags& flags, const std::string& ups = "ups");
// One file for several UPSes in one process, each UPS's rows under its name; rows written
// before rows carried their UPS become the first's. Drivers and names go together.
bool AttachHistory(const std::vector<MonitorDriver*>& drivers, const std::vector<std::string>& names,
                   const HistoryFlags& flags);

// While the operator has the chart open, rows reach the file every few seconds instead of once
// a batch: the chart reads the file, and an outage must not show up there a minute late. Does
// nothing where the history is off or another monitor keeps it.
void WatchHistory(MonitorDriver& driver, bool watched);
inline constexpr int64_t kWatchedBatchMs = 5000;

}  // namespace kestrin::history
