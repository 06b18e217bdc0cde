#pragma once

#include "chart_ops.h"

#include <QImage>
#include <QPointF>

namespace quorvel::plot {

// A persistent picture in chart coordinates: x 0..50 across the width, y from the top limit
// at the upper edge to the bottom limit at the lower edge. Whatever is drawn stays until the
// next clear, so each step only adds to the picture. Label operations are not its business
// and are ignored.
class ChartCanvas {
public:
    ChartCanvas(int widthPx, int heightPx);

    void Apply(const ChartOp& op);
    void Apply(const ChartOps& ops);

    const QImage& Image() const { return image_; }
    QPointF ToPixel(double x, double y) const;

private:
    void Clear();
    void DrawPoint(const PointOp& op);
    void DrawLine(const LineOp& op);
    void DrawBox(const BoxOp& op);

    QImage image_;
    double scaleTop_ = 0;
    double scaleBottom_ = 1;
    int width_ = 1;
    LineStyle style_ = LineStyle::Solid;
};

// 0x00BBGGRR as a Qt colour.
QColor ToQColor(Color color);

}  // namespace quorvel::plot
