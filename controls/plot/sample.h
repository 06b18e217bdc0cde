#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quorvel::plot {

// A value the chart cannot hold in 16 bits; the control turns it into the run-time overflow
// error its host expects.
class PlotOverflow : public std::overflow_error {
public:
    using std::overflow_error::overflow_error;
};

// floor(value + 0.5), with the addition in extended precision so that a float just below a
// half (150.49f) does not round up by accident. Empty when the result leaves the 16-bit
// range, and for NaN or an infinity.
std::optional<int16_t> ConvertSample(float value);

}  // namespace quorvel::plot
