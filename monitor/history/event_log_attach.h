#pragma once
// The event log on disk, hanging off a running monitor in either front end.
#include <string>
#include <vector>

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

// One file for several UPSes in one process, each line after its UPS's name ("[NAME] "), in
// the order the lines were appended. Drivers and names go together.
bool AttachEventLog(const std::vector<MonitorDriver*>& drivers, const std::vector<std::string>& names,
                    const EventLogFlags& flags);

}  // namespace kestrin::history
