#pragma once

#include <QString>
#include <string_view>

namespace quorvel {

// Formats a number with a picture pattern of the form  [#0]* [. [0#]*] , for example
// "000.0", "0.###" or "##0":
//   - each "0" before the point is a digit always written (leading zeros), each "#" one
//     written only when needed; the integer part is never cut;
//   - each "0" after the point is a decimal always written, each "#" one written only when
//     it is not a trailing zero; the point itself is always written when the pattern has one;
//   - the number is rounded to the last decimal place of the pattern, halves away from zero,
//     judged on the exact binary value of `value` (so 0.15, which is slightly below 0.15 as
//     a double, gives "0.1" with "0.0", while 0.125 gives "0.13" with "0.00");
//   - no digit grouping, a full stop as separator, a minus sign only for a number that is
//     still non-zero after rounding; NaN and infinities come out as "NaN", "Inf", "-Inf".
// A 32-bit float widened to double keeps its exact value, so callers holding a float pass it
// as it is. Throws std::invalid_argument for a pattern outside that form.
QString FormatNumber(double value, std::string_view pattern);

}  // namespace quorvel

// Callers outside the library's namespaces use it unqualified too.
using quorvel::FormatNumber;
