#pragma once

#include <exception>

namespace quorvel::gauge {

// What the processor's floating-point status would report for one stored step.
enum class FloatFault { Invalid, DivisionByZero, Overflow };

class FloatFaultError : public std::exception {
public:
    explicit FloatFaultError(FloatFault fault) : fault_(fault) {}
    FloatFault fault() const { return fault_; }
    const char* what() const noexcept override;

private:
    FloatFault fault_;
};

// The run-time error number a host sees for the fault.
int ErrorNumberOf(FloatFault fault);

// Checks a step's result before it is stored; a NaN is an invalid operation, an infinity an
// overflow (no step divides by an exact zero unless the dividend is zero too, and that is NaN).
long double Checked(long double result);

// Stores an extended result into a 32-bit float, failing where the float cannot hold it.
float StoreSingle(long double result);

}  // namespace quorvel::gauge
