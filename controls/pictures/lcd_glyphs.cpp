/*
 * Builds the seven-segment digit glyphs from pixel runs. Each segment is a list of horizontal runs
 * inside the 15 x 20 cell. kDigitSegments maps each digit to a mask of LcdBit values, and
 * LcdDigitGlyph paints every run of every lit segment green over a black cell. LcdPointGlyph
 * starts from the same blank cell for the decimal point.
 */
#include "lcd_pictures.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace quorvel::pictures {
namespace {

// One row's stretch of lit pixels; both firstColumn and lastColumn are painted.
struct Run {
  int row;
  int firstColumn;
  int lastColumn;
};

// Each segment is three pixels thick: the bars narrow towards the glyph's inside, the
// uprights keep their outer column longest, so neighbouring segments meet only at a corner.
const std::initializer_list<Run> kSegmentA = {{2, 3, 12}, {3, 4, 11}, {4, 5, 10}};
const std::initializer_list<Run> kSegmentG = {{9, 5, 10}, {10, 4, 11}, {11, 5, 10}};
const std::initializer_list<Run> kSegmentD = {{16, 5, 10}, {17, 4, 11}, {18, 3, 12}};
const std::initializer_list<Run> kSegmentF = {{3, 2, 2}, {4, 2, 3}, {5, 2, 4}, {6, 2, 4},
                                              {7, 2, 4}, {8, 2, 4}, {9, 2, 3}};
const std::initializer_list<Run> kSegmentE = {{11, 2, 3}, {12, 2, 4}, {13, 2, 4}, {14, 2, 4},
                                              {15, 2, 4}, {16, 2, 3}, {17, 2, 2}};
const std::initializer_list<Run> kSegmentB = {{3, 13, 13}, {4, 12, 13}, {5, 11, 13}, {6, 11, 13},
                                              {7, 11, 13}, {8, 11, 13}, {9, 12, 13}};
const std::initializer_list<Run> kSegmentC = {{11, 12, 13}, {12, 11, 13}, {13, 11, 13},
                                              {14, 11, 13}, {15, 11, 13}, {16, 12, 13},
                                              {17, 13, 13}};

// The return after the switch is reached only for a value outside the seven enumerators.
const std::initializer_list<Run>& RunsOf(LcdSegment s) {
  switch (s) {
    case LcdSegment::A: return kSegmentA;
    case LcdSegment::B: return kSegmentB;
    case LcdSegment::C: return kSegmentC;
    case LcdSegment::D: return kSegmentD;
    case LcdSegment::E: return kSegmentE;
    case LcdSegment::F: return kSegmentF;
    case LcdSegment::G: return kSegmentG;
  }
  return kSegmentA;
}

// Folds a segment list into one mask at compile time. For example, {B, C} gives 1<<1 | 1<<2 = 6,
// which is digit 1's entry.
constexpr unsigned Bits(std::initializer_list<LcdSegment> segments) {
  unsigned bits = 0;
  for (LcdSegment s : segments) bits |= LcdBit(s);
  return bits;
}

using enum LcdSegment;
constexpr std::array<unsigned, 10> kDigitSegments = {
    Bits({A, B, C, D, E, F}),     // 0
    Bits({B, C}),                 // 1
    Bits({A, B, G, E, D}),        // 2
    Bits({A, B, C, G, D}),        // 3
    Bits({F, B, C, G}),           // 4
    Bits({A, F, G, C, D}),        // 5
    Bits({A, F, G, C, D, E}),     // 6
    Bits({A, B, C}),              // 7
    Bits({A, B, C, D, E, F, G}),  // 8
    Bits({A, B, C, D, F, G}),     // 9
};

QImage BlankCell() {
  QImage image(kLcdGlyphWidth, kLcdGlyphHeight, QImage::Format_RGB32);
  image.fill(kLcdGround);
  return image;
}

}  // namespace

unsigned LcdSegmentsOfDigit(int digit) {
  // The range test comes before indexing, so any other number yields the empty mask rather than
  // reading past the array.
  return digit >= 0 && digit <= 9 ? kDigitSegments[static_cast<std::size_t>(digit)] : 0u;
}

QImage LcdDigitGlyph(int digit) {
  // Unlike LcdSegmentsOfDigit, which quietly returns an empty mask, this rejects a bad digit, so
  // no blank glyph is ever produced for it.
  if (digit < 0 || digit > 9)
    throw std::out_of_range("LcdDigitGlyph: digit " + std::to_string(digit) +
                            " is not one of 0 to 9");
  QImage image = BlankCell();
  const QRgb green = kLcdSegment.rgb();
  const unsigned lit = LcdSegmentsOfDigit(digit);
  // Each segment's bit is tested against the digit's mask. For digit 7 only A, B and C pass, so
  // only their runs are painted.
  for (LcdSegment s : {A, B, C, D, E, F, G}) {
    if (!(lit & LcdBit(s))) continue;
    for (const Run& run : RunsOf(s))
      for (int x = run.firstColumn; x <= run.lastColumn; ++x) image.setPixel(x, run.row, green);
  }
  return image;
}

QImage LcdPointGlyph() {
  QImage image = BlankCell();
  // The dot covers rows 13..15 and columns 6..8.
  for (int y = 13; y <= 15; ++y)
    for (int x = 6; x <= 8; ++x) image.setPixel(x, y, kLcdSegment.rgb());
  return image;
}

}  // namespace quorvel::pictures
