#pragma once

#include "chart_ops.h"

#include <cstdint>

namespace quorvel::plot {

// Five dash-dot lines dividing the range into six bands, each labelled on Label1(9 - i),
// then the pen back to solid and 2 pixels for the traces. Throws PlotOverflow when the
// span of the limits does not fit 16 bits.
void DrawGrid(int16_t scaleTop, int16_t scaleBottom, ChartOps& ops);

// "300V": the edge labels show a limit as plain decimal text.
QString LimitCaption(int16_t limit);

}  // namespace quorvel::plot
