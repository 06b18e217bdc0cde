#include "seven_segment_rules.h"

#include "number_format.h"

#include <cmath>

namespace quorvel::lcd {

std::optional<int> GlyphForChar(std::uint16_t code) {
  const auto c = static_cast<std::uint8_t>(code & 0xFF);
  if (c >= '0' && c <= '9') return c - '0';
  if (c == '.') return kPointGlyph;
  return std::nullopt;
}

QString FitToCells(const QString& text, int cells) {
  return text.leftJustified(cells, QLatin1Char(' '), /*truncate=*/true);
}

bool LcdInRange(float n) {
  // Written as a float literal on purpose: the bound is the float nearest 999.9, so the
  // largest shown number, 999.9f itself, is still in range.
  return n >= 0.0f && n <= 999.9f;
}

QString LcdText(float n) { return FitToCells(FormatNumber(n, "000.0"), 5); }

std::array<int, 4> LcdCellsAfterRefresh(float n, std::array<int, 4> shown) {
  if (!LcdInRange(n)) return {kPointGlyph, kPointGlyph, kPointGlyph, kPointGlyph};
  const QString text = LcdText(n);
  // Character 4 is the separator; the fixed point cell stands for it.
  constexpr int kSourceChar[4] = {0, 1, 2, 4};
  for (int cell = 0; cell < 4; ++cell) {
    if (auto glyph = GlyphForChar(text.at(kSourceChar[cell]).unicode())) shown[cell] = *glyph;
  }
  return shown;
}

std::optional<float> Lcd2Tenfold(float value) {
  // A float times ten is exact in double; only the final rounding to float can overflow.
  const auto product = static_cast<float>(static_cast<double>(value) * 10.0);
  if (std::isinf(product)) return std::nullopt;
  return product;
}

float Lcd2PublicValue(float n) { return n / 10.0f; }

}  // namespace quorvel::lcd
