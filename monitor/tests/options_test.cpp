/*
 * Checks the command-line parser on a table of argument lists. Each list is either accepted, or
 * rejected with a one-line message containing an expected fragment. A second test checks that the
 * parsed options read back their values and fall back to the caller's defaults.
 */
#include <gtest/gtest.h>

#include "app/options.h"

namespace kestrin {
namespace {

// error holds a fragment expected inside the message, not the whole message.
struct OptionsCase {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
};

TEST(ParseOptions, AcceptsTheTableAndRejectsTheRestInOneLine)
{
    const OptionsCase cases[] = {
        {{"--headless", "--port", "/dev/ttyUSB0", "--json"}, nullptr},
        {{"--simulate", "--headless"}, nullptr},
        {{"--simulate", "day.scenario", "--poll-ms", "150"}, nullptr},
        {{"--verbose"}, "unknown option '--verbose'; accepted: --headless, --port DEVICE"},
        {{"--port"}, "option --port needs a value"},
        {{"--port", "--json"}, "option --port needs a value"},
        {{"--poll-ms", "0"}, "whole milliseconds from 1 to 86400000, not '0'"},
        {{"--poll-ms", "2s"}, "not '2s'"},
        {{"--refresh-ms", "99999999999"}, "not '99999999999'"},
        {{"--json", "--json"}, "given twice"},
        {{"ttyS1"}, "unknown option 'ttyS1'"},
    };
    for (const OptionsCase& c : cases) {
        auto parsed = ParseOptions(c.args);
        // Only the first one or two arguments label a failure, which is enough to tell the cases
        // apart.
        const std::string where = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<Options>(parsed)) << where;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << where;
        const std::string& message = std::get<std::string>(parsed);
        EXPECT_NE(message.find(c.error), std::string::npos) << where << ": " << message;
        // A rejection message must fit on one line, so no newline may appear anywhere in it.
        EXPECT_EQ(message.find('\n'), std::string::npos) << where;
    }
}

TEST(ParseOptions, ReadsValuesAndDefaults)
{
    // --simulate is followed by another option here, so it must stay a flag with an empty value
    // rather than take --poll-ms as its scenario.
    auto parsed = ParseOptions({"--simulate", "--poll-ms", "150"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& o = std::get<Options>(parsed);
    EXPECT_TRUE(o.Has("--simulate"));
    EXPECT_EQ(o.Value("--simulate"), "") << "the flag after it is not its scenario";
    EXPECT_EQ(o.Milliseconds("--poll-ms", 2000), 150);
    EXPECT_EQ(o.Milliseconds("--refresh-ms", 2000), 2000);
    EXPECT_EQ(o.Value("--port", "/dev/ttyS0"), "/dev/ttyS0");
}

}  // namespace
}  // namespace kestrin
