/*
 * Checks the widget-free percent rules: formatting and fitting the text, the cells a refresh gives
 * in each mode, the range edges at float and double precision, and the unit label for each mode.
 */
#include "percent_rules.h"

#include "seven_segment_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace quorvel::percent;

// Spells each cell as its digit, or '.' for the point glyph, so the cells read like the expected
// strings.
std::string Spell(const std::array<int, kCells>& cells) {
  std::string s;
  for (int g : cells) s.push_back(g == quorvel::lcd::kPointGlyph ? '.' : static_cast<char>('0' + g));
  return s;
}

TEST(PercentRules, ValueToCellsInBothModes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    const char* text;     // formatted and fitted
    const char* number;   // cells in number mode
    const char* percent;  // cells in percent mode (cell 4 lies under the sign)
  };
  // The text column is the fitted text before the spaces fill in. For example, 50 gives "50.  ",
  // whose spaces stay glyph 0, so its cells read "50.00".
  const Case cases[] = {
      {0.0f, "0.   ", "0.000", "0.000"},
      {5.5f, "5.5  ", "5.500", "5.500"},
      {12.34f, "12.34", "12.34", "12.34"},
      {50.0f, "50.  ", "50.00", "50.00"},
      {100.0f, "100. ", "100.0", "100.0"},
      {1234.5f, "1234.", "1234.", "1234."},
      {9999.0f, "9999.", "9999.", "9999."},
      {99999.0f, "99999", "99999", "....."},
      {100000.0f, "100000", ".....", "....."},
      {-1.0f, "-1.", ".....", "....."},
      {0.0004f, "0.   ", "0.000", "0.000"},
      {12.3456f, "12.34", "12.34", "12.34"},
      {9999.5f, "9999.", "9999.", "....."},
      {99999.5f, "99999", ".....", "....."},
      {nan, "NaN  ", ".....", "....."},
  };
  for (const Case& c : cases) {
    // PercentText is compared only for values inside at least one range, so the text of the
    // out-of-range rows is never checked; substr caps the expected text at five characters.
    if (PercentInRange(c.value, false) || PercentInRange(c.value, true)) {
      EXPECT_EQ(PercentText(c.value).toStdString(), std::string(c.text).substr(0, 5)) << c.value;
    }
    EXPECT_EQ(Spell(PercentCellsAfterRefresh(c.value, false)), c.number) << "number mode, " << c.value;
    EXPECT_EQ(Spell(PercentCellsAfterRefresh(c.value, true)), c.percent) << "percent mode, " << c.value;
  }
}

TEST(PercentRules, RangesCompareAtTheirOwnPrecision) {
  EXPECT_TRUE(PercentInRange(9999.0f, true));
  // nextafter gives the float just above 9999, which the float comparison rejects.
  EXPECT_FALSE(PercentInRange(std::nextafter(9999.0f, 1e5f), true));
  EXPECT_TRUE(PercentInRange(99999.0f, false));
  // The float just above 99999, widened to double, is still above 99999.0 and so out of range.
  EXPECT_FALSE(PercentInRange(std::nextafter(99999.0f, 1e6f), false));
  EXPECT_TRUE(PercentInRange(0.0f, true));
  // The negative float nearest zero is still below zero and out of range.
  EXPECT_FALSE(PercentInRange(-std::numeric_limits<float>::denorm_min(), false));
}

TEST(PercentRules, UnitLabelFollowsMode) {
  EXPECT_TRUE(PercentUnitLabel(true).opaque);
  EXPECT_EQ(PercentUnitLabel(true).text, "%");
  EXPECT_FALSE(PercentUnitLabel(false).opaque);
  EXPECT_TRUE(PercentUnitLabel(false).text.isEmpty());
}

}  // namespace
