#include "units.h"

#include <cmath>
#include <limits>

namespace quorvel::frame {

int TwipsToPixels(double twips) {
    const double px = std::nearbyint(twips / kTwipsPerPixel);
    if (!(px >= std::numeric_limits<int>::min() / 2 && px <= std::numeric_limits<int>::max() / 2)) return 0;
    return static_cast<int>(px);
}

QColor OleColorToQColor(uint32_t ole) {
    if (ole & 0x80000000u) {
        // The platform's classic system palette; the controls name only a few entries.
        switch (ole & 0xFFu) {
        case 5: return QColor(255, 255, 255);   // window background
        case 8: return QColor(0, 0, 0);         // window text
        case 10: return QColor(212, 208, 200);  // inactive border
        case 15: return QColor(212, 208, 200);  // button face
        case 16: return QColor(128, 128, 128);  // button shadow
        case 18: return QColor(0, 0, 0);        // button text
        case 20: return QColor(255, 255, 255);  // button highlight
        default: return QColor(212, 208, 200);
        }
    }
    return QColor(int(ole & 0xFF), int((ole >> 8) & 0xFF), int((ole >> 16) & 0xFF));
}

}  // namespace quorvel::frame
