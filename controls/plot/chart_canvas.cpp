/*
 * Replays chart operations onto an owned QImage. Scale, width and style operations only change
 * state that later point, line and box operations read, so a list must set them before the drawing
 * that depends on them. Each drawing operation opens its own QPainter on the image, and ToPixel
 * maps chart coordinates through the current scale.
 */
#include "chart_canvas.h"

#include <QPainter>
#include <QPen>

namespace quorvel::plot {

namespace {

// Merges the lambdas into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

QColor ToQColor(Color color)
{
    // The low byte is red. For example, kGridColor 0x0000C0C0 becomes (192, 192, 0).
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

ChartCanvas::ChartCanvas(int widthPx, int heightPx)
    : image_(widthPx, heightPx, QImage::Format_RGB32)
{
    // The image starts black, as it would after a ClearOp.
    Clear();
}

void ChartCanvas::Apply(const ChartOps& ops)
{
    for (const auto& op : ops)
        Apply(op);
}

void ChartCanvas::Apply(const ChartOp& op)
{
    std::visit(Overloaded{
                   [this](const ClearOp&) { Clear(); },
                   [this](const ScaleOp& s) {
                       // Only the mapping changes here; anything already drawn is not redrawn.
                       scaleTop_ = s.top;
                       scaleBottom_ = s.bottom;
                   },
                   [this](const WidthOp& w) { width_ = w.pixels; },
                   [this](const StyleOp& s) { style_ = s.style; },
                   [this](const PointOp& p) { DrawPoint(p); },
                   [this](const LineOp& l) { DrawLine(l); },
                   [this](const BoxOp& b) { DrawBox(b); },
                   [](const LabelOp&) {},
               },
               op);
}

QPointF ChartCanvas::ToPixel(double x, double y) const
{
    // For example, a 300-pixel-wide image maps x 25 to pixel 150.
    const double px = x * image_.width() / kSlotCount;
    const double span = scaleBottom_ - scaleTop_;
    // A zero span would divide by zero, so every y then maps to the top row. For example, with top
    // 300, bottom 0 and height 180, y 150 gives (150 - 300) * 180 / -300 = 90.
    const double py = span == 0 ? 0 : (y - scaleTop_) * image_.height() / span;
    return {px, py};
}

void ChartCanvas::Clear()
{
    image_.fill(Qt::black);
}

void ChartCanvas::DrawPoint(const PointOp& op)
{
    // A dot as wide as the pen, centred on the point like a line's end.
    QPainter painter(&image_);
    const QPointF c = ToPixel(op.x, op.y);
    const double half = width_ / 2.0;
    // A width of 3 gives a 3 x 3 square whose centre is c.
    painter.fillRect(QRectF(c.x() - half, c.y() - half, width_, width_), ToQColor(op.color));
}

void ChartCanvas::DrawLine(const LineOp& op)
{
    QPainter painter(&image_);
    QPen pen(ToQColor(op.color));
    pen.setWidth(width_);
    pen.setStyle(style_ == LineStyle::DashDot ? Qt::DashDotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(ToPixel(op.x1, op.y1), ToPixel(op.x2, op.y2));
}

void ChartCanvas::DrawBox(const BoxOp& op)
{
    QPainter painter(&image_);
    QPen pen(ToQColor(op.color));
    pen.setWidth(width_);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(ToQColor(op.color));
    // Normalising lets the two corners come in any order.
    painter.drawRect(QRectF(ToPixel(op.x1, op.y1), ToPixel(op.x2, op.y2)).normalized());
}

}  // namespace quorvel::plot
