#include "needle_math.h"

#include "float_fault.h"

#include <cmath>

namespace quorvel::gauge {
namespace {

using Ext = long double;

// A zone of zero width holds exactly one value, its bound; it reads as the bound's angle
// instead of 0 / 0, since such a scale is legitimate (a mains failure reads 0 V).
Ext Interpolate(Ext v, Ext from, Ext to, Ext width, Ext startAngle, Ext boundAngle)
{
    const Ext span = to - from;
    if (span == 0 && v == to)
        return boundAngle;
    const Ext ratio = Checked((v - from) / span);
    return ratio * width + startAngle;
}

}  // namespace

float ValueToAngle(float value, const Zones& z)
{
    const Ext v = value;
    const Ext lo = z.min, al = z.alarmLow, ah = z.alarmHigh, hi = z.max;
    const Ext a1 = z.ang1, a2 = z.ang2;
    Ext angle;
    if (lo <= v && v <= al)
        angle = Interpolate(v, lo, al, a1, 25, 25 + a1);
    else if (al < v && v < ah)
        angle = (v - al) / (ah - al) * (130 - a1 - a2) + 25 + a1;
    else if (ah <= v && v <= hi)
        angle = Interpolate(v, ah, hi, a2, 155 - a2, 155 - a2);
    else
        angle = kOffScale;
    return StoreSingle(angle);
}

float DegToRad(float degrees)
{
    // Exactly this eight-digit value, held as a double: the needle tips hosts rely on were
    // computed with it, and full-precision pi moves some of them by a twip.
    const Ext pi8 = static_cast<Ext>(3.1415926);
    return StoreSingle(static_cast<Ext>(degrees) * pi8 / 180);
}

int16_t ToInt16(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= -32768.0 && r <= 32767.0))
        throw FloatFaultError(FloatFault::Overflow);
    return static_cast<int16_t>(r);
}

NeedleTip NeedlePoint(float degrees, float radius, int16_t pivotX, int16_t pivotY)
{
    NeedleTip tip;
    const double c = std::cos(static_cast<double>(DegToRad(degrees)));
    const double x = static_cast<double>(Checked(pivotX - static_cast<double>(radius) * c));
    tip.x = ToInt16(x + 0.5);

    const double s = std::sin(static_cast<double>(DegToRad(degrees)));
    const float y = StoreSingle(pivotY - static_cast<double>(radius) * s);
    tip.y = ToInt16(static_cast<double>(y) + 0.5);
    return tip;
}

}  // namespace quorvel::gauge
