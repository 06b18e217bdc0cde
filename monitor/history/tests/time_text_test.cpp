/*
 * Checks ParseTimeText against relative offsets from a fixed now, UTC and offset timestamps, and
 * local times under a fixed zone. It also checks that malformed, impossible and trailing-junk
 * texts are refused, and that FormatUtc output parses back to the same millisecond.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "time_text.h"

namespace kestrin::history {
namespace {

constexpr int64_t kNow = 1'765'591'200'000;  // 2025-12-13T02:00:00Z

TEST(TimeText, AcceptedForms)
{
    ::setenv("TZ", "Asia/Shanghai", 1);  // UTC+8, no summer time
    ::tzset();
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"now", kNow},
        {"-90s", kNow - 90'000},
        {"-30m", kNow - 1'800'000},
        {"-1h", kNow - 3'600'000},
        {"-7d", kNow - 7 * 86'400'000LL},
        {"-2w", kNow - 14 * 86'400'000LL},
        {"2025-12-13T02:00:00Z", kNow},
        {"2025-12-13T02:00:00.250Z", kNow + 250},
        {"2025-12-13T10:00+08:00", kNow},
        {"2025-12-12T21:00:00-0500", kNow},
        {"2025-12-13 10:00:00", kNow},  // local time
        {"2025-12-13", kNow - 10 * 3'600'000},  // local midnight, 16:00 UTC the day before
        {"2024-02-29T00:00:00Z", 1'709'164'800'000},
    };
    // Every case is parsed against the same kNow, so relative forms are exact differences from it.
    for (const Case& c : cases) {
        const auto parsed = ParseTimeText(c.text, kNow);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(TimeText, RefusedForms)
{
    // Refused texts include a missing unit or number, an unknown unit, a plus sign, a trailing
    // space, impossible dates and times, a one-digit offset and a huge day count.
    for (const char* text : {"", "yesterday", "-1", "-h", "-1y", "+1h", "-1h ", "2025-13-01",
                             "2025-02-29", "2025-12-13T24:00", "2025-12-13T10", "2025-12-13T10:00+8",
                             "2025-12-13T10:00Zjunk", "12-13-2025", "-99999999d", "2025-12-13T10:00:00."})
        EXPECT_FALSE(ParseTimeText(text, kNow).has_value()) << "'" << text << "'";
}

TEST(TimeText, FormatsUtcWithMilliseconds)
{
    EXPECT_EQ(FormatUtc(kNow + 7), "2025-12-13T02:00:00.007Z");
    // Parsing with now 0 still gives kNow + 7, which shows the formatted text is absolute and
    // keeps the milliseconds.
    EXPECT_EQ(*ParseTimeText(FormatUtc(kNow + 7), 0), kNow + 7);
}

}  // namespace
}  // namespace kestrin::history
