#include "percent_rules.h"

#include "number_format.h"
#include "seven_segment_rules.h"

namespace quorvel::percent {

bool PercentInRange(float value, bool percentMode) {
  if (percentMode) return value >= 0.0f && value <= 9999.0f;
  const double widened = value;
  return widened >= 0.0 && widened <= 99999.0;
}

QString PercentText(float value) { return lcd::FitToCells(FormatNumber(value, "0.###"), kCells); }

std::array<int, kCells> PercentCellsAfterRefresh(float value, bool percentMode) {
  std::array<int, kCells> cells{};
  if (!PercentInRange(value, percentMode)) {
    cells.fill(lcd::kPointGlyph);
    return cells;
  }
  // Every cell starts from glyph 0, so a point left by an earlier number never survives and
  // the filling spaces read as trailing zeros.
  cells.fill(0);
  const QString text = PercentText(value);
  for (int i = 0; i < kCells; ++i) {
    if (auto glyph = lcd::GlyphForChar(text.at(i).unicode())) cells[static_cast<std::size_t>(i)] = *glyph;
  }
  return cells;
}

UnitLabel PercentUnitLabel(bool percentMode) {
  if (percentMode) return {true, QStringLiteral("%")};
  return {false, QString()};
}

}  // namespace quorvel::percent
