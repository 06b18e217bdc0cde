#include "sample.h"

#include <cmath>

namespace quorvel::plot {

std::optional<int16_t> ConvertSample(float value)
{
    const long double rounded = std::floor(static_cast<long double>(value) + 0.5L);
    // Written so that NaN fails the test too.
    if (!(rounded >= -32768.0L && rounded <= 32767.0L))
        return std::nullopt;
    return static_cast<int16_t>(rounded);
}

}  // namespace quorvel::plot
