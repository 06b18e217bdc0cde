#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kestrin {

struct LocalTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};
using Clock = std::function<LocalTime()>;
LocalTime SystemLocalTime();

// "MM-DD-YYYY HH:MM:SS" + message + CR LF.
std::string FormatLogLine(const LocalTime& when, std::string_view message);

// A log line of one of several UPSes in one process, as every place outside the core shows it:
// "[NAME] " before the line, so the line itself stays as the log holds it.
inline std::string NamedLine(std::string_view ups, std::string_view line)
{
    return "[" + std::string(ups) + "] " + std::string(line);
}

// The event log. It keeps the newest lines only, so a monitor that runs for months stays in
// flat memory; every appended line also goes to the listener as it is written.
class EventLog {
public:
    static constexpr size_t kDefaultCapacity = 10000;
    using Listener = std::function<void(const std::string& line)>;

    explicit EventLog(Clock clock, size_t capacity = kDefaultCapacity);

    void AppendLog(std::string_view message);
    void setListener(Listener listener) { listener_ = std::move(listener); }

    const std::deque<std::string>& Lines() const { return lines_; }
    std::string Text() const;  // the kept lines, joined as the log box shows them

private:
    Clock clock_;
    size_t capacity_;
    std::deque<std::string> lines_;
    Listener listener_;
};

}  // namespace kestrin
