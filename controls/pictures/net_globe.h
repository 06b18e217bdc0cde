#pragma once

#include <QImage>

namespace quorvel::pictures {

// The TCP link control's face: the Earth seen from space, 52 x 52 pixels, opaque.
inline constexpr int kNetGlobeSize = 52;
QImage NetGlobe();

}  // namespace quorvel::pictures
