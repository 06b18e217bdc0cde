#pragma once

#include <QImage>

namespace quorvel::pictures {

// The thermometer's scale: 35 x 183 pixels in the 16-colour palette. Column 14..20 is the tube
// the red column slides over; the bottom edge is the column's base line.
QImage ThermScale();

inline constexpr int kThermScaleWidth = 35;
inline constexpr int kThermScaleHeight = 183;

}  // namespace quorvel::pictures
