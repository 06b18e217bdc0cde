#pragma once

#include <quorvel/errors.h>

#include <cmath>

namespace quorvel::frame {

// Floating-point results that the platform would trap on: an infinite result is
// an overflow, and so is an invalid operation (not a number).
inline double CheckedReal(double v) {
    if (!std::isfinite(v)) throw RuntimeError(err::Overflow);
    return v;
}

inline double CheckedDivide(double a, double b) {
    if (b == 0) throw RuntimeError(a == 0 || std::isnan(a) ? err::Overflow : err::DivisionByZero);
    return CheckedReal(a / b);
}

}  // namespace quorvel::frame
