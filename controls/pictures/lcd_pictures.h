#pragma once

#include <QColor>
#include <QImage>

// The seven-segment readouts' pictures: digit glyphs, the decimal point and the bevelled panel.
namespace quorvel::pictures {

inline constexpr int kLcdGlyphWidth = 15;
inline constexpr int kLcdGlyphHeight = 20;
inline constexpr int kLcdFrameWidth = 100;
inline constexpr int kLcdFrameHeight = 30;

inline const QColor kLcdGround{0, 0, 0};
inline const QColor kLcdSegment{0, 255, 0};
inline const QColor kLcdBevelLight{185, 213, 214};
inline const QColor kLcdBevelMiddle{95, 158, 160};
inline const QColor kLcdBevelDark{50, 84, 85};

// Segments in the usual lettering: a top, b upper right, c lower right, d bottom,
// e lower left, f upper left, g middle.
enum class LcdSegment { A, B, C, D, E, F, G };

// Segments lit by a digit 0..9; an empty set for any other number.
unsigned LcdSegmentsOfDigit(int digit);
inline constexpr unsigned LcdBit(LcdSegment s) { return 1u << static_cast<unsigned>(s); }

// Green on black, 15 x 20. Throws std::out_of_range for a digit outside 0..9.
QImage LcdDigitGlyph(int digit);
// A 3 x 3 green dot low in a black 15 x 20 cell.
QImage LcdPointGlyph();
// 100 x 30: a black field inside a three-tone teal bevel, stretched by the controls.
QImage LcdFrame();

}  // namespace quorvel::pictures
