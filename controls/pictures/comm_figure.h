#pragma once

#include <QImage>

namespace quorvel::pictures {

// The serial link control's face in a host's design view: a red figure on pale yellow,
// 38 x 38 pixels, opaque.
inline constexpr int kCommFigureSize = 38;
QImage CommFigure();

}  // namespace quorvel::pictures
