#pragma once

#include <QColor>

#include <cstdint>

namespace quorvel::frame {

constexpr int kTwipsPerPixel = 15;

// A length in twips lands on the nearest whole pixel, halves to even; it then
// reads back as that many pixels times 15.
int TwipsToPixels(double twips);
inline int32_t PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

// 0x00BBGGRR; with the top bit set, 0x80000000 + n names system colour n.
QColor OleColorToQColor(uint32_t ole);

}  // namespace quorvel::frame
