#include "frame.h"

#include <cmath>

namespace kestrin {

bool IsValidFrame(std::span<const uint8_t> buffer)
{
    return buffer.size() == static_cast<size_t>(kFrameLength) && buffer.front() == kFrameHead &&
           buffer.back() == kFrameTail;
}

uint16_t ReadRaw16(std::span<const uint8_t> frame, int lowIndex)
{
    return static_cast<uint16_t>(frame[lowIndex + 1] * 256 + frame[lowIndex]);
}

int32_t RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even unless someone
    // changed it; std::round would take halves away from zero.
    return static_cast<int32_t>(std::nearbyint(value));
}

int32_t ScaleReading(uint16_t raw, int32_t factor, int32_t divisor)
{
    const int32_t product = static_cast<int32_t>(raw) * factor;
    return RoundHalfEven(static_cast<double>(product) / static_cast<double>(divisor));
}

}  // namespace kestrin
