/*
 * Accepts only exact "HH:MM:SS" text after trimming and turns it into seconds after midnight. For
 * example, "02:00:00" gives 2·3600 = 7200.
 */
#include "commands/clock_entry.h"

namespace kestrin {

std::optional<int> ParseClockEntry(const QString& text)
{
    const QString t = text.trimmed();
    if (t.size() != 8 || t[2] != u':' || t[5] != u':')
        return std::nullopt;
    auto field = [&](int at) -> int {
        const QChar hi = t[at], lo = t[at + 1];
        // The digits are compared by code point, so full-width digits and a leading '-' both give
        // -1, and the entry is refused.
        if (hi < u'0' || hi > u'9' || lo < u'0' || lo > u'9')
            return -1;
        return (hi.unicode() - u'0') * 10 + (lo.unicode() - u'0');
    };
    const int h = field(0), m = field(3), s = field(6);
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return h * 3600 + m * 60 + s;
}

} // namespace kestrin
