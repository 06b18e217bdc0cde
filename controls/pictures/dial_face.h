#pragma once

#include <QImage>

namespace quorvel::pictures {

// The needle gauge's built-in face: 133 x 80 pixels, 24-bit. Angles are measured at the pivot
// from the left-hand horizontal, 90 degrees pointing straight up, as the needle's are.
QImage DialFace();

inline constexpr int kDialFaceWidth = 133;
inline constexpr int kDialFaceHeight = 80;
inline constexpr int kDialPivotX = 66;
inline constexpr int kDialPivotY = 73;
inline constexpr double kDialBandInner = 59.0;
inline constexpr double kDialBandOuter = 67.0;

// The zone borders the face is painted for: the default bounds 0, 160, 260, 300 with outer
// zones of 16.25 degrees. 64.5 separates the yellow warning strip from the green.
inline constexpr double kDialArcStart = 25.0;
inline constexpr double kDialLowEnd = 41.25;
inline constexpr double kDialYellowEnd = 64.5;
inline constexpr double kDialHighStart = 138.75;
inline constexpr double kDialArcEnd = 155.0;

}  // namespace quorvel::pictures
