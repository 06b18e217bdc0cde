#include "float_fault.h"

#include <quorvel/errors.h>

#include <cmath>
#include <limits>

namespace quorvel::gauge {

const char* FloatFaultError::what() const noexcept
{
    switch (fault_) {
    case FloatFault::Invalid:
        return "invalid floating-point operation";
    case FloatFault::DivisionByZero:
        return "division by zero";
    case FloatFault::Overflow:
        return "floating-point overflow";
    }
    return "floating-point error";
}

int ErrorNumberOf(FloatFault fault)
{
    // The run time reports an invalid operation (0 / 0) as an overflow, like a true overflow.
    return fault == FloatFault::DivisionByZero ? err::DivisionByZero : err::Overflow;
}

long double Checked(long double result)
{
    if (std::isnan(result))
        throw FloatFaultError(FloatFault::Invalid);
    if (std::isinf(result))
        throw FloatFaultError(FloatFault::Overflow);
    return result;
}

float StoreSingle(long double result)
{
    // The smallest magnitude that rounds to infinity rather than to the largest float; tested
    // before the conversion, which is not defined for values the float cannot hold.
    static const long double overflowsFloat = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);
    if (std::fabs(Checked(result)) >= overflowsFloat)
        throw FloatFaultError(FloatFault::Overflow);
    return static_cast<float>(result);
}

}  // namespace quorvel::gauge
