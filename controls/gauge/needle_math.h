#pragma once

#include <cstdint>

namespace quorvel::gauge {

// The scale's bounds and the angular widths of its two alarm zones, as the control holds them.
struct Zones {
    float min = 0;
    float alarmLow = 0;
    float alarmHigh = 0;
    float max = 0;
    float ang1 = 0;
    float ang2 = 0;
};

inline constexpr float kArcStart = 25.0f;
inline constexpr float kArcEnd = 155.0f;
inline constexpr float kOffScale = -90.0f;

// Degrees from the left-hand horizontal for a value; -90 (straight down) off the scale.
// Throws FloatFaultError on a floating-point fault.
float ValueToAngle(float value, const Zones& zones);

// Radians from degrees with the eight-digit constant the needle has always been drawn with,
// so needle tips land on the same twips as they always have.
float DegToRad(float degrees);

struct NeedleTip {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const NeedleTip&) const = default;
};

// The needle's outer end for an angle and a radius in twips around the pivot.
NeedleTip NeedlePoint(float degrees, float radius, int16_t pivotX, int16_t pivotY);

// Round to nearest, ties to even, into 16 bits; out of range is an overflow.
int16_t ToInt16(double v);

}  // namespace quorvel::gauge
