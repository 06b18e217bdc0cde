/*
 * Turns a reading into the column's height in twips, using long double arithmetic and a finiteness
 * check that turns a NaN or infinite result into ColumnFault.
 */
#include "therm_column.h"

#include <cmath>

namespace quorvel::therm {

bool IsOnScale(float value, float min, float max)
{
    return value >= min && value <= max;
}

std::optional<float> ColumnHeight(float value, float min, float max)
{
    if (!IsOnScale(value, min, max))
        return std::nullopt;
    // A zero span would divide by zero; its single on-scale value stands at the base height.
    if (min == max)
        return kColumnMinHeight;
    const long double share = (static_cast<long double>(value) - min) / (static_cast<long double>(max) - min);
    const long double height = share * kColumnTravel + kColumnMinHeight;
    if (!std::isfinite(height))
        throw ColumnFault{};
    return static_cast<float>(height);
}

}  // namespace quorvel::therm
