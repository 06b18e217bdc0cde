#pragma once
// The event log on disk, hanging off a running monitor in either front end.
#include <string>

namespace kestrin {
class MonitorDriver;
}

namespace kestrin::history {

struct EventLogFlags {
    bool off = false;        // --no-event-log
    std::string path;        // --event-log FILE; empty: the default place
    std::string rotateKiB;   // --event-log-rotate-kib N; empty: 1024
    bool conflicting = false;
};

template <class Options>
EventLogFlags EventLogFlagsFrom(const Options& o)
{
    return {o.Has("--no-event-log"), o.Value("--event-log"), o.Value("--event-log-rotate-kib"),
            o.Has("--no-event-log") && o.Has("--event-log")};
}

// Writes every log line to the file before any other observer or the front end hears it, so
// it must be attached before them. False, after saying why, only for contradictory flags: a
// file that cannot be written never stops the monitor.
bool AttachEventLog(MonitorDriver& driver, const EventLogFlags& flags);

}  // namespace kestrin::history
