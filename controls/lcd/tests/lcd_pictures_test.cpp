/*
 * Checks the readout pictures pixel by pixel against expectations written down separately. Each of
 * the ten digit glyphs lights exactly its conventional segments in a 15 by 20 image of two
 * colours. The digit 8 shows the tapered bar and upright shapes, and the point is a single 3 by 3
 * square. The 100 by 30 frame surrounds a black field with a raised outer bevel and a sunken inner
 * one.
 */
#include "lcd_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

using namespace quorvel::pictures;

// One pixel in the middle of each segment: lit exactly when the digit lights that segment.
struct Probe {
  LcdSegment segment;
  int x;
  int y;
  const char* name;
};
// A to G follow the usual seven-segment lettering: top, then clockwise round to upper left, then
// middle.
const Probe kProbes[] = {
    {LcdSegment::A, 7, 3, "top"},        {LcdSegment::B, 12, 6, "upper right"},
    {LcdSegment::C, 12, 13, "lower right"}, {LcdSegment::D, 7, 17, "bottom"},
    {LcdSegment::E, 3, 13, "lower left"}, {LcdSegment::F, 3, 6, "upper left"},
    {LcdSegment::G, 7, 10, "middle"},
};

// The conventional segments of each digit, spelled out independently of the picture code.
const char* const kLitByDigit[10] = {
    "top upper-right lower-right bottom lower-left upper-left",
    "upper-right lower-right",
    "top upper-right middle lower-left bottom",
    "top upper-right lower-right middle bottom",
    "upper-left upper-right lower-right middle",
    "top upper-left middle lower-right bottom",
    "top upper-left middle lower-right bottom lower-left",
    "top upper-right lower-right",
    "top upper-right lower-right bottom lower-left upper-left middle",
    "top upper-right lower-right bottom upper-left middle",
};

// Exact colour match: any shade other than kLcdSegment counts as unlit.
bool IsGreen(const QImage& image, int x, int y) { return image.pixelColor(x, y) == kLcdSegment; }

// Counts lit pixels anywhere in the row, not one contiguous run, so bar pixels and upright pixels
// add up.
int Width(const QImage& image, int row) {
  int count = 0;
  for (int x = 0; x < image.width(); ++x) count += IsGreen(image, x, row);
  return count;
}

TEST(LcdPictures, EachDigitLightsItsConventionalSegmentsOnly) {
  for (int digit = 0; digit <= 9; ++digit) {
    const QImage glyph = LcdDigitGlyph(digit);
    ASSERT_EQ(glyph.size(), QSize(15, 20));
    std::string lit = kLitByDigit[digit];
    for (const Probe& p : kProbes) {
      std::string name = p.name;
      std::replace(name.begin(), name.end(), ' ', '-');
      // A substring match, which works because no segment name occurs inside another; for example,
      // "top" is not in "bottom".
      const bool expected = lit.find(name) != std::string::npos;
      EXPECT_EQ(IsGreen(glyph, p.x, p.y), expected) << "digit " << digit << ", " << p.name;
    }
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 15; ++x) {
        const QColor c = glyph.pixelColor(x, y);
        ASSERT_TRUE(c == kLcdGround || c == kLcdSegment) << "digit " << digit << " at " << x << "," << y;
      }
    // The bottom row stays black: the percent sign's label covers all but that row.
    EXPECT_EQ(Width(glyph, 19), 0) << "digit " << digit;
  }
}

// Rows given as two summands count the bar plus upright pixels beside it: row 3 has the 8-pixel
// bar and two upright pixels, so its first lit column is 2 while column 3, the tip checked below,
// stays dark.
TEST(LcdPictures, EightShowsTheTaperedBarsAndUprights) {
  const QImage eight = LcdDigitGlyph(8);
  struct Row { int y, width, first; };
  // Bars: 10/8/6 on top, 6/8/6 in the middle, 6/8/10 at the bottom, centred.
  for (const Row& r : {Row{2, 10, 3}, Row{3, 8 + 2, 2}, Row{4, 6 + 4, 2}, Row{9, 6 + 4, 2},
                       Row{10, 8, 4}, Row{11, 6 + 4, 2}, Row{16, 6 + 4, 2}, Row{17, 8 + 2, 2},
                       Row{18, 10, 3}}) {
    EXPECT_EQ(Width(eight, r.y), r.width) << "row " << r.y;
    EXPECT_TRUE(IsGreen(eight, r.first, r.y)) << "row " << r.y;
  }
  // Uprights are three pixels wide in rows 5-8 and 12-15, at columns 2-4 and 11-13.
  for (int y : {5, 6, 7, 8, 12, 13, 14, 15}) {
    for (int x : {2, 3, 4, 11, 12, 13}) EXPECT_TRUE(IsGreen(eight, x, y)) << x << "," << y;
    for (int x : {0, 1, 5, 9, 10, 14}) EXPECT_FALSE(IsGreen(eight, x, y)) << x << "," << y;
  }
  // Narrower towards their ends.
  for (int y : {4, 9, 11, 16}) {
    EXPECT_FALSE(IsGreen(eight, 4, y)) << "left end, row " << y;
    EXPECT_FALSE(IsGreen(eight, 11, y)) << "right end, row " << y;
  }
  for (int y : {3, 17}) {
    EXPECT_FALSE(IsGreen(eight, 3, y)) << "left tip, row " << y;
    EXPECT_FALSE(IsGreen(eight, 12, y)) << "right tip, row " << y;
  }
  // Digits outside 0..9 throw rather than returning an image.
  EXPECT_THROW(LcdDigitGlyph(10), std::out_of_range);
  EXPECT_THROW(LcdDigitGlyph(-1), std::out_of_range);
}

TEST(LcdPictures, PointIsOneThreeByThreeSquare) {
  const QImage point = LcdPointGlyph();
  ASSERT_EQ(point.size(), QSize(15, 20));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 15; ++x) {
      const bool inSquare = x >= 6 && x <= 8 && y >= 13 && y <= 15;
      // Lit exactly at columns 6..8 and rows 13..15, nine pixels; every other pixel is ground.
      EXPECT_EQ(point.pixelColor(x, y), inSquare ? kLcdSegment : kLcdGround) << x << "," << y;
    }
}

TEST(LcdPictures, FrameIsABlackFieldInsideARaisedAndASunkenBevel) {
  const QImage frame = LcdFrame();
  ASSERT_EQ(frame.size(), QSize(100, 30));
  for (int y = 5; y <= 24; ++y)
    for (int x = 5; x <= 94; ++x) ASSERT_EQ(frame.pixelColor(x, y), kLcdGround) << x << "," << y;

  // Walking in from each side at mid-height or mid-width: raised edge, middle line, sunken edge.
  struct Side {
    const char* name;
    int x0, y0, dx, dy;
    QColor outer, inner;
  };
  const Side sides[] = {
      {"top", 50, 0, 0, 1, kLcdBevelLight, kLcdBevelDark},
      {"left", 0, 15, 1, 0, kLcdBevelLight, kLcdBevelDark},
      {"bottom", 50, 29, 0, -1, kLcdBevelDark, kLcdBevelLight},
      {"right", 99, 15, -1, 0, kLcdBevelDark, kLcdBevelLight},
  };
  for (const Side& s : sides) {
    // From the edge inward: two outer pixels, one middle pixel, two inner pixels, then the black
    // field at step 5, where the interior checked above begins.
    const QColor expected[6] = {s.outer, s.outer, kLcdBevelMiddle, s.inner, s.inner, kLcdGround};
    for (int step = 0; step < 6; ++step) {
      const int x = s.x0 + step * s.dx;
      const int y = s.y0 + step * s.dy;
      EXPECT_EQ(frame.pixelColor(x, y), expected[step]) << s.name << " side, pixel " << step;
    }
  }
  // The corners check where the sides meet: light at top left, dark at bottom right, and the
  // middle line at (2, 27).
  EXPECT_EQ(frame.pixelColor(0, 0), kLcdBevelLight);
  EXPECT_EQ(frame.pixelColor(99, 29), kLcdBevelDark);
  EXPECT_EQ(frame.pixelColor(2, 27), kLcdBevelMiddle);
}

}  // namespace
