#pragma once

#include <QRect>
#include <cmath>

namespace kestrin {

// The window's places and sizes are kept in twips, 15 to a pixel at 96 dots per inch.
inline int TwipsToPixels(int twips)
{
    return static_cast<int>(std::nearbyint(twips / 15.0)); // halves to even
}

inline QRect TwipsRect(int x, int y, int w, int h)
{
    return QRect(TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(w), TwipsToPixels(h));
}

} // namespace kestrin
