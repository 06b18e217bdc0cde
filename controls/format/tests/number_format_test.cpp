#include "number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

struct Case {
  double value;
  const char* pattern;
  const char* expected;
};

// Values written as float literals are the 32-bit floats the controls hold, widened exactly.
const Case kCases[] = {
    // fixed three integer digits and one decimal
    {0.0, "000.0", "000.0"},
    {5.0, "000.0", "005.0"},
    {12.36f, "000.0", "012.4"},
    {0.04f, "000.0", "000.0"},
    {999.9f, "000.0", "999.9"},
    {999.95f, "000.0", "1000.0"},  // the integer part grows rather than being cut
    {123.4f, "000.0", "123.4"},
    {0.25, "000.0", "000.3"},      // exact half: away from zero, not to even
    {0.35, "000.0", "000.3"},      // as a double 0.35 lies just below the half
    {0.15, "000.0", "000.1"},      // below the half as a double...
    {0.15f, "000.0", "000.2"},     // ...above it as a float
    {2.5f * 0.1f, "000.0", "000.3"},
    {-0.25, "000.0", "-000.3"},    // away from zero on the negative side too
    {-0.04, "000.0", "000.0"},     // no minus sign on a number that rounds to zero
    {12345.0, "000.0", "12345.0"},
    // up to three decimals, point always written
    {0.0, "0.###", "0."},
    {5.0, "0.###", "5."},
    {0.5, "0.###", "0.5"},
    {5.5, "0.###", "5.5"},
    {12.34f, "0.###", "12.34"},
    {12.3456f, "0.###", "12.346"},
    {0.0004f, "0.###", "0."},
    {0.0005, "0.###", "0.001"},    // 0.0005 as a double is just above the half
    {0.0625, "0.###", "0.063"},    // exact binary half of the last place
    {0.1875, "0.###", "0.188"},
    {1.0005, "0.###", "1."},       // just below the half as a double
    {1.9995, "0.###", "2."},       // just above it
    {9.9996, "0.###", "10."},      // carry across the point
    {1234.5f, "0.###", "1234.5"},
    {99999.0f, "0.###", "99999."},
    {-1.5, "0.###", "-1.5"},
    // whole numbers
    {0.0, "##0", "0"},
    {0.4, "##0", "0"},
    {0.5, "##0", "1"},
    {2.5, "##0", "3"},
    {-2.5, "##0", "-3"},
    {99.5f, "##0", "100"},
    {1234.0, "##0", "1234"},
    {-0.4, "##0", "0"},
    // not numbers
    {std::nan(""), "000.0", "NaN"},
    {std::numeric_limits<double>::infinity(), "##0", "Inf"},
    {-std::numeric_limits<double>::infinity(), "0.###", "-Inf"},
    // extremes still come out exact and complete
    {std::numeric_limits<double>::denorm_min(), "0.###", "0."},
    {1e20, "##0", "100000000000000000000"},
};

TEST(FormatNumber, PatternsRoundHalvesAwayFromZeroOnTheExactValue) {
  for (const Case& c : kCases) {
    EXPECT_EQ(quorvel::FormatNumber(c.value, c.pattern).toStdString(), c.expected)
        << "value " << c.value << " (exact " << std::hexfloat << c.value << std::defaultfloat
        << ") with \"" << c.pattern << "\"";
  }
}

TEST(FormatNumber, EveryTenthInTheReadoutRangeKeepsFiveCharacters) {
  for (int tenths = 0; tenths <= 9999; ++tenths) {
    const float n = static_cast<float>(tenths) / 10.0f;
    QString text = quorvel::FormatNumber(n, "000.0");
    ASSERT_EQ(text.size(), 5) << "value " << n << " gave " << text.toStdString();
    ASSERT_EQ(text.remove(QLatin1Char('.')).toInt(), tenths) << "value " << n;
  }
}

TEST(FormatNumber, RejectsPatternsItCannotWrite) {
  for (const char* bad : {"0,000", "0.0.0", "0.#0", "%", "0e3"})
    EXPECT_THROW(quorvel::FormatNumber(1.0, bad), std::invalid_argument) << bad;
}

}  // namespace
