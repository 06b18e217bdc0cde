/*
 * Tests the widget-free rules directly: number to digit cells, the range bound, the character
 * mapping, fitting text to five characters, and CtlLCD2_'s tenfold scaling with its overflow.
 */
#include "seven_segment_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace quorvel::lcd;

// Cells written as text: a digit for its glyph, "." for the point picture.
std::string Spell(const std::array<int, 4>& cells) {
  std::string s;
  for (int g : cells) s.push_back(g == kPointGlyph ? '.' : static_cast<char>('0' + g));
  return s;
}

constexpr std::array<int, 4> kNewCells = {0, 0, 0, 0};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LcdRules, NumberToDigitCells) {
  struct Case {
    float n;
    const char* cells;  // digit cells 0, 1, 2, 3 (the fixed point sits between 2 and 3)
  };
  // Worked rows: 0.05 formats as "000.1", so cell 3 is 1; 999.85f is stored a little below 999.85
  // and rounds to 999.8; -0.0 passes the n >= 0 test and shows zeros.
  const Case cases[] = {
      {0.0f, "0000"},   {5.0f, "0050"},   {12.36f, "0124"},  {0.04f, "0000"},
      {999.9f, "9999"}, {0.05f, "0001"},  {123.4f, "1234"},  {999.85f, "9998"},
      {-0.0f, "0000"},
      // out of range: four points beside the fixed one
      {999.95f, "...."}, {1000.0f, "...."}, {-0.1f, "...."}, {kNaN, "...."},
      {std::numeric_limits<float>::infinity(), "...."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Spell(LcdCellsAfterRefresh(c.n, kNewCells)), c.cells) << "N = " << c.n;
}

TEST(LcdRules, RangeBoundIsTheFloatNearest999Point9) {
  EXPECT_TRUE(LcdInRange(999.9f));
  // The next float above the bound is already out of range, so the bound is exact to one float
  // step.
  EXPECT_FALSE(LcdInRange(std::nextafter(999.9f, 1000.0f)));
  EXPECT_TRUE(LcdInRange(0.0f));
  // The smallest negative float fails n >= 0.0f, unlike -0.0.
  EXPECT_FALSE(LcdInRange(-std::numeric_limits<float>::denorm_min()));
}

TEST(LcdRules, DigitsReturnInEveryCellAfterPoints) {
  // The starting cells 1, 2, 3, 4 are all replaced by points, and a following in-range number
  // replaces every point.
  const auto blank = LcdCellsAfterRefresh(1000.0f, {1, 2, 3, 4});
  EXPECT_EQ(Spell(blank), "....");
  EXPECT_EQ(Spell(LcdCellsAfterRefresh(7.5f, blank)), "0075");
}

TEST(LcdRules, CharactersToPictures) {
  for (char d = '0'; d <= '9'; ++d) EXPECT_EQ(GlyphForChar(d), d - '0');
  EXPECT_EQ(GlyphForChar('.'), kPointGlyph);
  // Only the low byte counts: U+0135 has the low byte of "5".
  EXPECT_EQ(GlyphForChar(0x0135), 5);
  // 0x4E00 has a low byte of 0, which is none of the mapped characters.
  for (std::uint16_t other : std::initializer_list<std::uint16_t>{' ', '-', ',', 'N', 0x4E00})
    EXPECT_EQ(GlyphForChar(other), std::nullopt) << other;
}

TEST(LcdRules, TextIsFittedToFiveCharacters) {
  EXPECT_EQ(LcdText(5.0f), "005.0");
  EXPECT_EQ(FitToCells("1234567", 5), "12345");
  EXPECT_EQ(FitToCells("0.", 5), "0.   ");
}

TEST(Lcd2Rules, TenfoldScalingAndItsOverflow) {
  struct Case {
    float value;
    const char* cells;  // digit cells 0, 1, then the point, then 2, 3
  };
  // Tenfold rows: 99.995 becomes about 999.95, above the bound, and -0.01 becomes -0.1, below
  // zero; both show points although neither overflows.
  const Case cases[] = {
      {12.34f, "1234"}, {5.0f, "0500"}, {99.99f, "9999"}, {0.0f, "0000"}, {100.0f, "...."},
      {99.995f, "...."}, {-0.01f, "...."},
  };
  for (const Case& c : cases) {
    const auto n = Lcd2Tenfold(c.value);
    ASSERT_TRUE(n.has_value()) << c.value;
    EXPECT_EQ(Spell(LcdCellsAfterRefresh(*n, kNewCells)), c.cells) << "Value = " << c.value;
  }
  EXPECT_EQ(Lcd2Tenfold(12.34f), 123.4f);
  EXPECT_EQ(Lcd2PublicValue(*Lcd2Tenfold(12.34f)), 12.34f);
  EXPECT_EQ(Lcd2PublicValue(1000.0f), 100.0f);

  const float big = std::numeric_limits<float>::max();
  // max/10 times ten still fits, while max/5 times ten is twice max and -max times ten is far
  // below -max; both round to infinity.
  EXPECT_EQ(Lcd2Tenfold(big / 10.0f).has_value(), true);
  EXPECT_EQ(Lcd2Tenfold(big / 5.0f), std::nullopt);
  EXPECT_EQ(Lcd2Tenfold(-big), std::nullopt);
  EXPECT_EQ(Lcd2Tenfold(std::numeric_limits<float>::infinity()), std::nullopt);
  // NaN is not an overflow: it is stored and shown as points.
  ASSERT_TRUE(Lcd2Tenfold(kNaN).has_value());
  EXPECT_TRUE(std::isnan(*Lcd2Tenfold(kNaN)));
}

}  // namespace
