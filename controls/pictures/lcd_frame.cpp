#include "lcd_pictures.h"

#include <algorithm>

namespace quorvel::pictures {

QImage LcdFrame() {
  constexpr int w = kLcdFrameWidth;
  constexpr int h = kLcdFrameHeight;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kLcdGround);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int towardsLight = std::min(x, y);                 // top and left sides
      const int towardsDark = std::min(w - 1 - x, h - 1 - y);  // bottom and right sides
      const int ring = std::min(towardsLight, towardsDark);
      // The shadow side owns the two off corners (top right, bottom left) of each ring.
      const bool onLitSide = towardsLight < towardsDark;
      QColor colour;
      if (ring < 2) {
        colour = onLitSide ? kLcdBevelLight : kLcdBevelDark;  // raised outer edge
      } else if (ring == 2) {
        colour = kLcdBevelMiddle;
      } else if (ring < 5) {
        colour = onLitSide ? kLcdBevelDark : kLcdBevelLight;  // sunken inner edge
      } else {
        continue;  // the display field stays black
      }
      image.setPixel(x, y, colour.rgb());
    }
  }
  return image;
}

}  // namespace quorvel::pictures
