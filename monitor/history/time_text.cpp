/*
 * Turns an operator's time text into UTC milliseconds, and milliseconds back into ISO 8601 text.
 * ParseTimeText picks the form by its first characters: the literal now, a span starting with '-'
 * that ParseSpan subtracts from the caller's clock, or an ISO date that ParseIso reads field by
 * field. Digits and Take do that reading, each consuming from the front of the view they are
 * handed. A time with no zone is resolved through the C library's local zone, and one with Z or an
 * offset by arithmetic on DaysFromCivil. FormatUtc goes the other way through gmtime_r.
 */
#include "time_text.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace kestrin::history {

namespace {

// Reads exactly `width` digits.
bool Digits(std::string_view& s, int width, int& out)
{
    // Nothing is consumed unless all digits are present, so on false the view is unchanged; out
    // may then hold a partial value and is read only after true.
    if (s.size() < static_cast<size_t>(width))
        return false;
    out = 0;
    for (int i = 0; i < width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        out = out * 10 + (s[i] - '0');
    }
    s.remove_prefix(width);
    return true;
}

bool Take(std::string_view& s, char c)
{
    if (s.empty() || s.front() != c)
        return false;
    s.remove_prefix(1);
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date; no time zone involved.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Years are counted from March so the leap day falls last, which puts January and February in
    // the year before. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, keeping yoe in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

std::optional<int64_t> ParseSpan(std::string_view s, int64_t nowMs)
{
    // The text needs '-' and then at least a digit and a unit: "-90s" leaves "90s" here.
    if (!Take(s, '-') || s.size() < 2)
        return std::nullopt;
    int64_t count = 0;
    size_t i = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        count = count * 10 + (s[i] - '0');
        // The cap bounds count * unit: a million weeks is about 6e14 ms, well inside int64.
        if (count > 1'000'000)
            return std::nullopt;
    }
    // The digits must be followed by exactly one unit letter and nothing else, so "-90" and
    // "-90sx" are refused.
    if (i == 0 || i + 1 != s.size())
        return std::nullopt;
    int64_t unit = 0;
    switch (s[i]) {
    case 's': unit = 1000; break;
    case 'm': unit = 60'000; break;
    case 'h': unit = 3'600'000; break;
    case 'd': unit = 86'400'000; break;
    case 'w': unit = 7 * 86'400'000LL; break;
    default: return std::nullopt;
    }
    // "-90s" with nowMs 100000 gives 10000.
    return nowMs - count * unit;
}

std::optional<int64_t> ParseIso(std::string_view s)
{
    int year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
    if (!Digits(s, 4, year) || !Take(s, '-') || !Digits(s, 2, month) || !Take(s, '-') ||
        !Digits(s, 2, day))
        return std::nullopt;
    // The calendar is checked before any time part, so 2023-02-29 is refused while 2024-02-29
    // passes.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    // A date alone means midnight; a 'T' or a space starts HH:MM, and the seconds are optional.
    if (!s.empty() && (s.front() == 'T' || s.front() == ' ')) {
        s.remove_prefix(1);
        if (!Digits(s, 2, hour) || !Take(s, ':') || !Digits(s, 2, minute))
            return std::nullopt;
        if (Take(s, ':')) {
            if (!Digits(s, 2, second))
                return std::nullopt;
            // Only the first three fraction digits count, and shorter fractions are scaled up: .5
            // gives 500 ms and .123456 gives 123. No digits, or more than nine, is refused.
            if (Take(s, '.') || Take(s, ',')) {
                int digits = 0;
                while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front()))) {
                    if (digits < 3)
                        millis = millis * 10 + (s.front() - '0');
                    ++digits;
                    s.remove_prefix(1);
                }
                if (digits == 0 || digits > 9)
                    return std::nullopt;
                for (; digits < 3; ++digits)
                    millis *= 10;
            }
        }
        // A second of 60 passes, as ISO allows for a leap second.
        if (hour > 23 || minute > 59 || second > 60)
            return std::nullopt;
    }
    // wall reads the fields as if they were UTC; it is used only when a zone suffix follows.
    const int64_t wall = (DaysFromCivil(year, month, day) * 86'400 + hour * 3600 + minute * 60 +
                          second) * 1000 + millis;
    if (s.empty()) {
        // Local time, as the event log shows it: the zone's offset at that moment.
        std::tm parts{};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        parts.tm_isdst = -1;
        const std::time_t t = std::mktime(&parts);
        // mktime returns -1 both on failure and for the second before the epoch, so on 1969-12-31
        // a -1 is taken as that second.
        if (t == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31))
            return std::nullopt;
        // Milliseconds are added after mktime because std::tm has no field below seconds.
        return static_cast<int64_t>(t) * 1000 + millis;
    }
    if (Take(s, 'Z') || Take(s, 'z'))
        return s.empty() ? std::optional<int64_t>(wall) : std::nullopt;
    // s is not empty here, because the empty case returned above.
    const bool east = s.front() == '+';
    if (!Take(s, '+') && !Take(s, '-'))
        return std::nullopt;
    int offH, offM = 0;
    if (!Digits(s, 2, offH))
        return std::nullopt;
    // The colon is optional, so +0530 and +05:30 both read; +05 alone leaves offM at 0.
    Take(s, ':');
    if (!s.empty() && !Digits(s, 2, offM))
        return std::nullopt;
    if (!s.empty() || offH > 14 || offM > 59)
        return std::nullopt;
    const int64_t offset = (offH * 60 + offM) * 60'000LL;
    // An east offset is ahead of UTC and is subtracted: 12:00+05:30 becomes 06:30Z.
    return east ? wall - offset : wall + offset;
}

}  // namespace

std::optional<int64_t> ParseTimeText(std::string_view text, int64_t nowMs)
{
    // "now" must match exactly, with no case folding or trimming.
    if (text == "now")
        return nowMs;
    if (!text.empty() && text.front() == '-')
        return ParseSpan(text, nowMs);
    return ParseIso(text);
}

std::string FormatUtc(int64_t ms)
{
    int64_t seconds = ms / 1000;
    // Division truncates toward zero, so negative times are shifted: -1 ms becomes second -1 and
    // 999 ms, printed as 1969-12-31T23:59:59.999Z.
    int64_t millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace kestrin::history
