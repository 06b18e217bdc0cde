#pragma once

#include <exception>
#include <optional>

namespace quorvel::therm {

// Twips, from the control's top-left corner. The column stands on the scale picture's lower
// edge and, at the top of the scale, reaches the control's top edge.
inline constexpr float kColumnBase = 2745.0f;
inline constexpr float kColumnMinHeight = 570.0f;
inline constexpr float kColumnTravel = 2175.0f;

// Inside the scale when MIN <= value <= Max on the 32-bit values; a NaN is never inside.
bool IsOnScale(float value, float min, float max);

// The column's height for an on-scale value, or nothing when the value is off the scale (the
// column then stays as it was). A scale of zero span holds only its one value, which stands at
// the base height. Throws ColumnFault when the arithmetic fails (infinite bounds).
std::optional<float> ColumnHeight(float value, float min, float max);

class ColumnFault : public std::exception {
public:
    const char* what() const noexcept override { return "invalid floating-point operation"; }
};

// The column's top once the display has taken a height, so its lower edge stays on the base.
inline float ColumnTop(float heightTaken) { return kColumnBase - heightTaken; }

}  // namespace quorvel::therm
