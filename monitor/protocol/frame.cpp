#include "frame.h"

#include <cmath>
#include <limits>
#include <iterator>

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

namespace {

using S = quorvel::TypSample17;

// In ReadingId order.
constexpr int32_t S::*kSampleMembers[] = {
    &S::BV,  &S::BI,  &S::Vi0, &S::Vi1, &S::Vi2, &S::Vo0, &S::Vo1, &S::Vo2, &S::Io0,
    &S::Io1, &S::Io2, &S::Fi0, &S::Fi1, &S::Fi2, &S::Fo0, &S::Fo1, &S::Fo2,
};
static_assert(std::size(kSampleMembers) == static_cast<size_t>(ReadingId::BattAh));

}  // namespace

ReadingId SampleReading(int32_t S::*member)
{
    for (size_t i = 0; i < std::size(kSampleMembers); ++i)
        if (kSampleMembers[i] == member)
            return static_cast<ReadingId>(i);
    return ReadingId::Count;
}

int32_t S::*SampleMember(ReadingId id)
{
    const auto i = static_cast<size_t>(id);
    return i < std::size(kSampleMembers) ? kSampleMembers[i] : nullptr;
}

int32_t RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even unless someone
    // changed it; std::round would take halves away from zero. Beyond int32_t the conversion
    // is undefined, so figures out of range stop at its limits.
    const double rounded = std::nearbyint(value);
    if (std::isnan(rounded))
        return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

int32_t ScaleReading(uint16_t raw, int32_t factor, int32_t divisor)
{
    const int32_t product = static_cast<int32_t>(raw) * factor;
    return RoundHalfEven(static_cast<double>(product) / static_cast<double>(divisor));
}

}  // namespace kestrin
