#include "float_fault.h"
#include "needle_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quorvel::gauge {

void PrintTo(const NeedleTip& t, std::ostream* os) { *os << "(" << t.x << ", " << t.y << ")"; }

namespace {

constexpr int16_t kPivotX = 990, kPivotY = 1095;
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bounds a loaded gauge gets from an empty store.
Zones Defaults()
{
    return Zones{.min = 0, .alarmLow = 160, .alarmHigh = 260, .max = 300, .ang1 = 16.25f, .ang2 = 16.25f};
}

struct Worked {
    float value;
    float angle;
    NeedleTip line1, line2;
};

TEST(NeedleMath, WorkedTableGivesExactAnglesAndTips)
{
    const Worked rows[] = {
        {0, 25.0f, {-6, 631}, {193, 724}},
        {160, 41.25f, {163, 370}, {329, 515}},
        {220, 99.75f, {1177, 11}, {1140, 228}},
        {260, 138.75f, {1818, 370}, {1652, 515}},
        {300, 155.0f, {1987, 631}, {1788, 724}},
        {301, -90.0f, {990, 2196}, {990, 1976}},
        {-1, -90.0f, {990, 2196}, {990, 1976}},
    };
    for (const Worked& w : rows) {
        SCOPED_TRACE(testing::Message() << "value " << w.value);
        const float angle = ValueToAngle(w.value, Defaults());
        EXPECT_EQ(angle, w.angle);
        EXPECT_EQ(NeedlePoint(angle, 1100, kPivotX, kPivotY), w.line1);
        EXPECT_EQ(NeedlePoint(angle, 880, kPivotX, kPivotY), w.line2);
    }
}

TEST(NeedleMath, ZoneBoundsAndWhatLiesBetweenThem)
{
    struct Case {
        const char* name;
        float value;
        Zones zones;
        float angle;
    };
    Zones wide = Defaults();
    wide.ang1 = wide.ang2 = 80;  // outer zones wider than the arc: the middle runs backwards
    Zones gap = Defaults();
    gap.alarmHigh = 200;
    gap.max = 150;  // bounds out of order leave values that no zone holds
    Zones fresh = Defaults();
    fresh.ang1 = fresh.ang2 = 0;  // a new instance before its zone widths are set
    const Case cases[] = {
        {"MIN", 0, Defaults(), 25.0f},
        {"AlarmLow belongs to the low zone", 160, Defaults(), 41.25f},
        {"AlarmHigh belongs to the high zone", 260, Defaults(), 138.75f},
        {"Max", 300, Defaults(), 155.0f},
        {"just above Max", std::nextafter(300.0f, 400.0f), Defaults(), -90.0f},
        {"just below MIN", std::nextafter(0.0f, -1.0f), Defaults(), -90.0f},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), Defaults(), -90.0f},
        {"normal zone running backwards", 210, wide, 90.0f},
        {"in a gap between misordered bounds", 200, gap, -90.0f},
        {"new instance at 100 rests at the left end", 100, fresh, 25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValueToAngle(c.value, c.zones), c.angle);
    }
}

TEST(NeedleMath, ZeroWidthZoneTakesItsBoundsAngle)
{
    Zones noLowZone = Defaults();
    noLowZone.alarmLow = noLowZone.min;
    EXPECT_EQ(ValueToAngle(0, noLowZone), 25.0f + 16.25f);

    Zones noHighZone = Defaults();
    noHighZone.alarmHigh = noHighZone.max;
    EXPECT_EQ(ValueToAngle(300, noHighZone), 155.0f - 16.25f);

    // A scale of a single point: the low zone holds it first.
    const Zones point{.min = 5, .alarmLow = 5, .alarmHigh = 5, .max = 5, .ang1 = 10, .ang2 = 20};
    EXPECT_EQ(ValueToAngle(5, point), 35.0f);
}

TEST(NeedleMath, OtherFloatingPointFaultsStillFail)
{
    Zones infiniteLowZone = Defaults();
    infiniteLowZone.ang1 = kInf;
    try {
        ValueToAngle(160, infiniteLowZone);
        ADD_FAILURE() << "an infinite angle was stored";
    } catch (const FloatFaultError& e) {
        EXPECT_EQ(e.fault(), FloatFault::Overflow);
        EXPECT_EQ(ErrorNumberOf(e.fault()), 6);
    }

    Zones bottomless = Defaults();
    bottomless.min = -kInf;
    try {
        ValueToAngle(0, bottomless);
        ADD_FAILURE() << "infinity over infinity was stored";
    } catch (const FloatFaultError& e) {
        EXPECT_EQ(e.fault(), FloatFault::Invalid);
    }

    EXPECT_THROW(NeedlePoint(kInf, 1100, kPivotX, kPivotY), FloatFaultError);
    // Storing rounds to nearest: just past the largest float still fits, half a step past does not.
    const long double top = std::numeric_limits<float>::max();
    EXPECT_EQ(StoreSingle(top + std::ldexp(1.0L, 102)), std::numeric_limits<float>::max());
    EXPECT_THROW(StoreSingle(top + std::ldexp(1.0L, 103)), FloatFaultError);
    EXPECT_THROW(StoreSingle(-top - std::ldexp(1.0L, 103)), FloatFaultError);
    EXPECT_THROW(ToInt16(32767.5), FloatFaultError);
    EXPECT_EQ(ErrorNumberOf(FloatFault::DivisionByZero), 11);
}

TEST(NeedleMath, DegToRadUsesTheEightDigitConstant)
{
    EXPECT_EQ(DegToRad(180), 3.1415926f);
    EXPECT_NE(DegToRad(180), static_cast<float>(std::numbers::pi));
    EXPECT_EQ(DegToRad(0), 0.0f);
}

TEST(NeedleMath, CoordinatesGainHalfATwipThenRoundTiesToEven)
{
    // Straight up, the y sum lands on whole twips once held in a 32-bit float, so the added
    // half is an exact tie: even results stay, odd ones move up.
    EXPECT_EQ(NeedlePoint(90, 1093, kPivotX, kPivotY).y, 2);    // 2.0 + 0.5
    EXPECT_EQ(NeedlePoint(90, 1100, kPivotX, kPivotY).y, -4);   // -5.0 + 0.5
    EXPECT_EQ(NeedlePoint(90, 880, kPivotX, kPivotY).y, 216);   // 215.0 + 0.5
    EXPECT_EQ(ToInt16(100.3 + 0.5), 101);
    EXPECT_EQ(ToInt16(101.0 + 0.5), 102);
    EXPECT_EQ(ToInt16(100.0 + 0.5), 100);
    EXPECT_EQ(ToInt16(-6.5), -6);
}

}  // namespace
}  // namespace quorvel::gauge
