#pragma once

#include <QImage>

namespace quorvel::pictures {

constexpr int kToolboxFirst = 30000;
constexpr int kToolboxLast = 30008;

// The library's numbered bitmaps: 16 x 15 pixels, 24 bits a pixel. A number
// outside 30000..30008 gives a null image.
QImage ToolboxPicture(int number);

}  // namespace quorvel::pictures
