/*
 * Tests SplitCommandWords and ParseSeconds on tables of inputs. Blanks split words, double quotes
 * keep blanks, a backslash escapes only inside quotes, and shell characters stay literal. Each
 * split must survive JoinCommandWords and a second split unchanged. Refused inputs give an error
 * string instead of words: empty or blank text, an unclosed quote, an empty first word, a line
 * end, and a CR, LF or NUL inside quotes.
 */
#include <gtest/gtest.h>

#include "command_words.h"

namespace kestrin::policy {
namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitsOnBlanksAndKeepsQuotedBlanks)
{
    const struct {
        const char* value;
        Words words;
    } cases[] = {
        {"systemctl poweroff", {"systemctl", "poweroff"}},
        {"  /sbin/shutdown\t-h   +0 ", {"/sbin/shutdown", "-h", "+0"}},
        {R"(/usr/bin/notify "UPS on battery" now)", {"/usr/bin/notify", "UPS on battery", "now"}},
        {R"(mail -s "say \"hi\" \\ bye")", {"mail", "-s", R"(say "hi" \ bye)"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"(x "")", {"x", ""}},
        // Nothing a shell would interpret means anything here.
        {"echo $HOME;rm *|cat `id` > f", {"echo", "$HOME;rm", "*|cat", "`id`", ">", "f"}},
        {R"(back\slash)", {R"(back\slash)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto split = SplitCommandWords(c.value);
        // On failure the variant holds the error message, which is printed with the assertion.
        ASSERT_TRUE(std::holds_alternative<Words>(split)) << std::get<std::string>(split);
        EXPECT_EQ(std::get<Words>(split), c.words);
        // Joined for a message, the words read back the same.
        EXPECT_EQ(std::get<Words>(SplitCommandWords(JoinCommandWords(c.words))), c.words);
    }
}

TEST(CommandWords, RefusesWhatIsNoCommand)
{
    using namespace std::string_literals;
    // The NUL case uses the s literal so that the string keeps the bytes after the NUL.
    for (const std::string& value : {""s, "   "s, R"(notify "open)"s, R"("" arg)"s, "a\nb"s,
                                     // Found by fuzzing: quotes must not let a line end or a NUL through.
                                     "notify \"a\rb\""s, "notify \"a\nb\""s, "notify \"a\0b\""s}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(std::holds_alternative<std::string>(SplitCommandWords(value)));
    }
}

TEST(CommandWords, Seconds)
{
    long out = -1;
    // The second argument acts as a minimum in these cases: "0" passes with 0 and fails with 1,
    // while "86400" is the largest value accepted.
    EXPECT_TRUE(ParseSeconds("0", 0, out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(ParseSeconds("86400", 1, out));
    EXPECT_EQ(out, 86400);
    // Only plain decimal digits count: a sign, a unit, a leading blank, a fraction or a hex prefix
    // is refused.
    for (const char* bad : {"", "-1", "86401", "30s", " 30", "1.5", "0x10"})
        EXPECT_FALSE(ParseSeconds(bad, 0, out)) << bad;
    EXPECT_FALSE(ParseSeconds("0", 1, out));
}

}  // namespace
}  // namespace kestrin::policy
