#include "grid.h"

#include "number_format.h"
#include "sample.h"

namespace quorvel::plot {

void DrawGrid(int16_t scaleTop, int16_t scaleBottom, ChartOps& ops)
{
    ops.push_back(StyleOp{LineStyle::DashDot});
    ops.push_back(WidthOp{1});
    for (int i = 1; i <= 5; ++i) {
        const int span = int{scaleTop} - int{scaleBottom};
        if (span < -32768 || span > 32767)
            throw PlotOverflow("span of the chart limits exceeds 16 bits");
        const double d = span;
        // The line sits on a float while the label is worked out in double; the two can
        // differ in the last place, and the label must round the way the host always saw.
        const float y = static_cast<float>(d / 6 * i + scaleBottom);
        ops.push_back(LineOp{0, y, kSlotCount, y, kGridColor});
        const double labelValue = i * (d / 6) + scaleBottom;
        ops.push_back(LabelOp{9 - i, FormatNumber(labelValue, "##0") + QStringLiteral("V")});
    }
    ops.push_back(StyleOp{LineStyle::Solid});
    ops.push_back(WidthOp{2});
}

QString LimitCaption(int16_t limit)
{
    return QString::number(limit) + QStringLiteral("V");
}

}  // namespace quorvel::plot
