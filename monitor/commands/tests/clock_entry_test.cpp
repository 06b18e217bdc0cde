/*
 * Pins which entries ParseClockEntry accepts: only zero-padded two-digit fields separated by
 * colons, with blanks allowed around them. Anything else yields no value, including out-of-range
 * hours, minutes or seconds, dates, a suffix, and non-ASCII digits.
 */
#include "commands/clock_entry.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(ClockEntry, TakesOnlyTheCaptionsForm)
{
    struct Case {
        const char* text;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {"00:00:00", 0},
        {"23:59:59", 86399},
        {"02:00:00", 7200},
        {" 00:10:00 ", 600},
        {"25:00:00", std::nullopt},
        {"24:00:00", std::nullopt},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1:00:00", std::nullopt},
        {"12:00", std::nullopt},
        {"12-00-00", std::nullopt},
        {"2026-12-12", std::nullopt},
        {"12:00:00 PM", std::nullopt},
        {"-1:00:00", std::nullopt},
        {"１２:００:００", std::nullopt}, // full-width digits are not silently read
    };
    // The boundaries are 23:59:59 = 23·3600 + 59·60 + 59 = 86399 as the largest value, and
    // 24:00:00 or a field of 60 as refused.
    for (const Case& c : cases)
        EXPECT_EQ(ParseClockEntry(QString::fromUtf8(c.text)), c.seconds) << "entry '" << c.text << "'";
}

} // namespace
} // namespace kestrin
