#pragma once

#include <QString>

#include <array>

// Value-to-display rules of the percent readout, free of widgets.
namespace quorvel::percent {

inline constexpr int kCells = 5;

// Percent mode: 0..9999 compared as 32-bit floats; number mode: 0..99999 compared as doubles.
// NaN is out of range in both.
bool PercentInRange(float value, bool percentMode);

// The five characters RefreshDigits reads: Value in "0.###", fitted to five.
QString PercentText(float value);

// Pictures of cells 0..4 after RefreshDigits (see quorvel::lcd for the glyph numbers): every
// cell reset to 0, then one character of the text each, spaces leaving the 0; or five points
// when Value is out of range.
std::array<int, kCells> PercentCellsAfterRefresh(float value, bool percentMode);

// The unit label: opaque with "%" in percent mode, transparent and empty otherwise.
struct UnitLabel {
  bool opaque;
  QString text;
};
UnitLabel PercentUnitLabel(bool percentMode);

}  // namespace quorvel::percent
