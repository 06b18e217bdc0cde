/*
 * Builds timestamped log lines from a local-time clock and keeps the newest of them in a bounded
 * deque. Each new line goes to the listener right after it is stored, and Text joins whatever
 * lines remain.
 */
#include "event_log.h"

#include <cstdio>
#include <ctime>

namespace kestrin {

LocalTime SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm_year counts from 1900 and tm_mon counts from 0, hence the adjustments.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string FormatLogLine(const LocalTime& when, std::string_view message)
{
    char stamp[32];
    // No separator follows the stamp; the condition lines written by UpdateLog begin with their
    // own two spaces.
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d", when.month, when.day,
                  when.year, when.hour, when.minute, when.second);
    std::string line(stamp);
    line.append(message);
    line.append("\r\n");
    return line;
}

EventLog::EventLog(Clock clock, size_t capacity)
    : clock_(std::move(clock)), capacity_(capacity == 0 ? 1 : capacity)
{
}

void EventLog::AppendLog(std::string_view message)
{
    lines_.push_back(FormatLogLine(clock_(), message));
    while (lines_.size() > capacity_)
        lines_.pop_front();
    // The capacity is at least 1, so after trimming back() is always the line just added.
    if (listener_)
        listener_(lines_.back());
}

std::string EventLog::Text() const
{
    std::string text;
    for (const std::string& line : lines_)
        text += line;
    return text;
}

}  // namespace kestrin
