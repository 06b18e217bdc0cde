#pragma once
// The readings history, hanging off a running monitor in either front end.
#include <string>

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
bool AttachHistory(MonitorDriver& driver, const HistoryFlags& flags);

}  // namespace kestrin::history
