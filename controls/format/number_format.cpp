#include "number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvel {
namespace {

struct Pattern {
  int minIntegerDigits = 0;
  int requiredDecimals = 0;
  int optionalDecimals = 0;
  bool hasPoint = false;
};

Pattern ParsePattern(std::string_view text) {
  Pattern p;
  bool afterPoint = false;
  bool optionalSeen = false;  // "0.0#0" would be ambiguous; only zeros may lead the decimals
  for (char c : text) {
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      p.hasPoint = true;
    } else if (c == '0' && !afterPoint) {
      ++p.minIntegerDigits;
    } else if (c == '#' && !afterPoint) {
      // optional integer digits add nothing: the integer part is written in full
    } else if (c == '0' && afterPoint && !optionalSeen) {
      ++p.requiredDecimals;
    } else if (c == '#' && afterPoint) {
      optionalSeen = true;
      ++p.optionalDecimals;
    } else {
      throw std::invalid_argument("FormatNumber: unsupported pattern \"" + std::string(text) +
                                  "\"; accepted forms are digits \"0\" and \"#\" with at most "
                                  "one \".\", for example \"000.0\", \"0.###\" or \"##0\"");
    }
  }
  return p;
}

// Number of decimals that write `magnitude` exactly: a finite double is an odd integer times
// a power of two, and 2^-k needs exactly k decimals.
int ExactDecimals(double magnitude) {
  if (magnitude == 0.0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  exponent += std::countr_zero(mantissa);
  return exponent < 0 ? -exponent : 0;
}

// Adds one unit in the last place of a plain decimal digit string, carrying leftwards.
void IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

QString FormatNumber(double value, std::string_view pattern) {
  const Pattern p = ParsePattern(pattern);
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");

  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  const int decimals = p.requiredDecimals + p.optionalDecimals;

  // 309 integer digits, the point and up to 1074 decimals hold every double exactly.
  std::array<char, 1400> buffer{};
  const int exact = ExactDecimals(magnitude);
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                     std::chars_format::fixed, exact);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));

  const std::size_t point = text.find('.');
  const std::string_view integerText = text.substr(0, point);
  const std::string_view fractionText =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);

  // Integer and kept decimals as one digit string, so a carry crosses the point naturally.
  std::string digits(integerText);
  for (int i = 0; i < decimals; ++i)
    digits.push_back(i < static_cast<int>(fractionText.size()) ? fractionText[i] : '0');
  // The text is exact, so the first dropped digit alone decides: 5 or more is at least a half.
  if (decimals < static_cast<int>(fractionText.size()) && fractionText[decimals] >= '5')
    IncrementDigits(digits);

  std::string integerPart = digits.substr(0, digits.size() - decimals);
  std::string fractionPart = digits.substr(digits.size() - decimals);

  const std::size_t firstSignificant = integerPart.find_first_not_of('0');
  integerPart = firstSignificant == std::string::npos ? std::string{}
                                                      : integerPart.substr(firstSignificant);
  if (static_cast<int>(integerPart.size()) < p.minIntegerDigits)
    integerPart.insert(0, p.minIntegerDigits - integerPart.size(), '0');

  while (static_cast<int>(fractionPart.size()) > p.requiredDecimals && fractionPart.back() == '0')
    fractionPart.pop_back();

  const bool nonZero = digits.find_first_not_of('0') != std::string::npos;
  std::string out;
  if (negative && nonZero) out.push_back('-');
  out += integerPart;
  if (p.hasPoint) out.push_back('.');
  out += fractionPart;
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace quorvel
