/*
 * Checks the NUT line splitter, value quoting and name test. SplitNutLine gives no value for a
 * line it refuses; otherwise it gives the words with quotes and backslash escapes removed, and an
 * optional second argument caps the word count. A value quoted with QuoteNutValue must split back
 * unchanged. IsNutName accepts single words such as dotted names and refuses empty, spaced, quoted
 * or 65-character ones.
 */
#include <gtest/gtest.h>

#include "nut_line.h"

using kestrin::nut::IsNutName;
using kestrin::nut::QuoteNutValue;
using kestrin::nut::SplitNutLine;

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> words;
};

TEST(NutLine, SplitsWordsQuotesAndEscapes) {
  const SplitCase cases[] = {
      {"VER", {"VER"}},
      {"  GET   VAR ups ups.status  ", {"GET", "VAR", "ups", "ups.status"}},
      {"GET VAR ups ups.status\r", {"GET", "VAR", "ups", "ups.status"}},
      {"PASSWORD \"two words\"", {"PASSWORD", "two words"}},
      {"PASSWORD \"say \\\"hi\\\" \\\\ok\"", {"PASSWORD", "say \"hi\" \\ok"}},
      {"PASSWORD \"\"", {"PASSWORD", ""}},
      {"PASSWORD a\\ b", {"PASSWORD", "a b"}},
      {"USERNAME ab\"c d\"e", {"USERNAME", "abc de"}},
      {"PASSWORD \"tab\tinside\"", {"PASSWORD", "tab\tinside"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    const auto words = SplitNutLine(c.line);
    // has_value tells a refused line apart from an empty one, which gives an empty word list.
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

TEST(NutLine, RefusesLinesThatCannotBeSplit) {
  const char* cases[] = {
      "PASSWORD \"open",           // unterminated quote
      "PASSWORD trailing\\",       // nothing to escape
      "GET VAR ups\x01 x",         // control character
      "GET VAR ups\x7f",           // DEL
      "A\rB",                      // a carriage return inside the line
      "A \\\x02",                  // escaped control character
  };
  for (const char* line : cases) EXPECT_FALSE(SplitNutLine(line).has_value()) << line;
  // A string_view of length 7 carries the embedded NUL to the splitter, whereas a C string would
  // end at it.
  EXPECT_FALSE(SplitNutLine(std::string_view("GET\0VAR", 7)).has_value());
}

TEST(NutLine, BoundsTheNumberOfWords) {
  EXPECT_TRUE(SplitNutLine("a b c d", 4).has_value());
  EXPECT_FALSE(SplitNutLine("a b c d e", 4).has_value());
  // A quoted fifth word also counts against the cap.
  EXPECT_FALSE(SplitNutLine("a b c d \"e\"", 4).has_value());
}

TEST(NutLine, QuotedValuesSplitBackToThemselves) {
  // The empty and all-space values only survive as words through quoting.
  const std::string values[] = {"", "OL", "OB LB", "a \"quoted\" word", "back\\slash", "\\\"", "  "};
  for (const auto& v : values) {
    const std::string line = "VAR ups x " + QuoteNutValue(v);
    const auto words = SplitNutLine(line);
    ASSERT_TRUE(words.has_value()) << line;
    ASSERT_EQ(words->size(), 4u) << line;
    EXPECT_EQ((*words)[3], v) << line;
  }
}

TEST(NutLine, NamesArePlainWordsOnly) {
  EXPECT_TRUE(IsNutName("ups"));
  EXPECT_TRUE(IsNutName("input.L1-N.voltage"));
  EXPECT_TRUE(IsNutName("my_ups2"));
  EXPECT_FALSE(IsNutName(""));
  EXPECT_FALSE(IsNutName("two words"));
  EXPECT_FALSE(IsNutName("quote\""));
  EXPECT_FALSE(IsNutName(std::string(65, 'a')));
}

}  // namespace
