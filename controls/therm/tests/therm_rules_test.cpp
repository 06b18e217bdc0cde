/*
 * Checks the pure rules behind the display: ColumnHeight's height in twips, or nothing off the
 * scale, ThermText's reading, ColumnTop's placement on the base line, and the fault on infinite
 * bounds. Each table case gives both the expected height and the expected text. This holds both
 * functions to the same on-scale test.
 */
#include "therm_column.h"
#include "therm_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quorvel::therm {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
    const char* name;
    float value, min, max;
    std::optional<float> height;
    const char* text;
};

// Heights follow (value - min) / (max - min) * 2175 + 570. The middle gives 0.5 * 2175 + 570 =
// 1657.5, and -10 on -20 to 0 gives the same. Max below MIN and NaN fail a comparison, so they get
// no height.
const Case kCases[] = {
    {"bottom of the scale", 0, 0, 100, 570.0f, "0℃"},
    {"top of the scale", 100, 0, 100, 2745.0f, "100℃"},
    {"middle", 50, 0, 100, 1657.5f, "50℃"},
    {"whole degrees, halves away from zero", 36.5f, 0, 100, 570.0f + 0.365f * 2175.0f, "37℃"},
    {"just above the top", 100.5f, 0, 100, std::nullopt, "error"},
    {"just below the bottom", -0.5f, 0, 100, std::nullopt, "error"},
    {"negative scale", -10, -20, 0, 1657.5f, "-10℃"},
    {"Max below MIN, value between", 50, 100, 0, std::nullopt, "error"},
    {"Max below MIN, value on MIN", 100, 100, 0, std::nullopt, "error"},
    {"zero span at zero", 0, 0, 0, 570.0f, "0℃"},
    {"zero span elsewhere", 25, 25, 25, 570.0f, "25℃"},
    {"zero span, value off it", 1, 0, 0, std::nullopt, "error"},
    {"not a number", kNaN, 0, 100, std::nullopt, "error"},
};

TEST(ThermRules, ColumnAndTextForEachCase)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<float> h = ColumnHeight(c.value, c.min, c.max);
        // Presence is asserted first so that a missing height stops the test before it is
        // dereferenced.
        ASSERT_EQ(h.has_value(), c.height.has_value());
        if (h) {
            EXPECT_FLOAT_EQ(*h, *c.height);
        }
        EXPECT_EQ(ThermText(c.value, c.min, c.max).toStdString(), c.text);
    }
}

TEST(ThermRules, ColumnBottomStaysOnTheBaseWhateverHeightTheDisplayTook)
{
    EXPECT_EQ(ColumnTop(570.0f), 2175.0f);
    EXPECT_EQ(ColumnTop(2745.0f), 0.0f);
    EXPECT_EQ(ColumnTop(1650.0f), 1095.0f);
}

TEST(ThermRules, InfiniteBoundsAreAnArithmeticFault)
{
    // The range minus infinity to infinity gives inf / inf, a NaN, and an infinite value on an
    // infinite top does the same. The value 5 on 0 to infinity gives 5 / inf = 0, which is the
    // base height.
    EXPECT_THROW(ColumnHeight(0, -kInf, kInf), ColumnFault);
    EXPECT_THROW(ColumnHeight(kInf, 0, kInf), ColumnFault);
    // An infinite top alone is a legitimate, if useless, scale: everything finite is at the base.
    EXPECT_EQ(ColumnHeight(5, 0, kInf), std::optional<float>(570.0f));
}

}  // namespace
}  // namespace quorvel::therm
