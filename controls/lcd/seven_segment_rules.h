#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Value-to-display rules of the seven-segment readouts, free of widgets so tests and the
// controls share them. A cell's picture is a glyph number: 0..9 the digits, kPointGlyph the
// decimal point.
namespace quorvel::lcd {

inline constexpr int kPointGlyph = 10;

// The picture ShowChar gives a cell for a character code (its low byte): a digit's glyph, the
// point, or nothing, in which case the cell keeps what it shows.
std::optional<int> GlyphForChar(std::uint16_t code);

// Cuts after `cells` characters or pads with spaces to exactly that many.
QString FitToCells(const QString& text, int cells);

// CtlLCD and CtlLCD2_ show N as ddd.d or dd.dd; both compare N, as a 32-bit float, with the
// float nearest 999.9. NaN is out of range.
bool LcdInRange(float n);

// The five characters RefreshDigits reads: N in "000.0", fitted to five.
QString LcdText(float n);

// Pictures of digit cells 0..3 after RefreshDigits, starting from `shown`: the digits of N
// (characters 1, 2, 3 and 5 of its text) or four points when N is out of range.
std::array<int, 4> LcdCellsAfterRefresh(float n, std::array<int, 4> shown);

// CtlLCD2_ keeps ten times its public Value. The product is rounded to a 32-bit float;
// nullopt when it leaves the float range (the put then fails with an overflow).
std::optional<float> Lcd2Tenfold(float value);
float Lcd2PublicValue(float n);

}  // namespace quorvel::lcd
