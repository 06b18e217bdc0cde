/*
 * Table-tests ConvertSample, which turns a float reading into an optional int16_t. Values round to
 * the nearest integer with halves going up, so 2.5 gives 3 and -0.5 gives 0. A value whose rounded
 * result leaves the int16_t range gives nullopt, and so do NaN and both infinities: 32767.5 rounds
 * to 32768 and is refused, while -32768.5 rounds up to -32768 and is kept.
 */
#include "sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quorvel::plot {
namespace {

struct SampleCase {
    float value;
    std::optional<int16_t> expected;
};

TEST(ConvertSample, RoundsHalvesUpAndRefusesWhatLeaves16Bits)
{
    const float inf = std::numeric_limits<float>::infinity();
    const SampleCase cases[] = {
        {2.5f, 3},
        {-0.5f, 0},
        {-0.6f, -1},
        {149.5f, 150},
        {150.49f, 150},
        // The largest float below one half: adding 0.5 in float precision would give 1.
        {std::nextafter(0.5f, 0.0f), 0},
        {32767.4f, 32767},
        {32767.5f, std::nullopt},
        {-32768.5f, -32768},
        {-32768.6f, std::nullopt},
        {1e10f, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertSample(c.value), c.expected) << "value " << c.value;
}

}  // namespace
}  // namespace quorvel::plot
