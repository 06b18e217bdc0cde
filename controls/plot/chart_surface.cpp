/*
 * Replays ChartOps onto a frame::DrawingSurface and the label array, in list order. A scale
 * operation sets the surface's own coordinates to x 0..kSlotCount and y from top to bottom, so
 * later points pass through unconverted. A label operation sets the caption of the label at its
 * index.
 */
#include "chart_surface.h"

namespace quorvel::plot {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using frame::DrawingSurface;

void DrawBox(DrawingSurface& surface, const BoxOp& b)
{
    // The box has an outline in the current pen width as well as its interior, so it also
    // covers the pixel next to each edge.
    surface.Line(b.x1, b.y1, b.x2, b.y1, b.color);
    // The four lines run corner to corner and close back at (x1, y1), tracing the rectangle's
    // outline.
    surface.Line(b.x2, b.y1, b.x2, b.y2, b.color);
    surface.Line(b.x2, b.y2, b.x1, b.y2, b.color);
    surface.Line(b.x1, b.y2, b.x1, b.y1, b.color);
    surface.FilledBox(b.x1, b.y1, b.x2, b.y2, b.color);
}

}  // namespace

void ApplyChartOps(const ChartOps& ops, DrawingSurface& surface, frame::LabelArray& labels)
{
    for (const auto& op : ops) {
        // Each ChartOp alternative has its own lambda, so a new alternative without a handler will
        // not compile.
        std::visit(Overloaded{
                       [&](const ClearOp&) { surface.Cls(); },
                       [&](const ScaleOp& s) { surface.Scale(0, s.top, kSlotCount, s.bottom); },
                       [&](const WidthOp& w) { surface.SetDrawWidth(w.pixels); },
                       [&](const StyleOp& s) {
                           // Every style other than DashDot becomes Solid.
                           surface.SetDrawStyle(s.style == LineStyle::DashDot
                                                    ? DrawingSurface::DrawStyle::DashDot
                                                    : DrawingSurface::DrawStyle::Solid);
                       },
                       [&](const PointOp& p) { surface.PSet(p.x, p.y, p.color); },
                       [&](const LineOp& l) { surface.Line(l.x1, l.y1, l.x2, l.y2, l.color); },
                       [&](const BoxOp& b) { DrawBox(surface, b); },
                       [&](const LabelOp& l) { labels(l.index).SetCaption(l.caption); },
                   },
                   op);
    }
}

}  // namespace quorvel::plot
