#pragma once

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace quorvel::plot {

// Colours as the host sees them: 0x00BBGGRR.
using Color = uint32_t;
inline constexpr Color kTrace1Color = 0x000000FF;  // red
inline constexpr Color kTrace2Color = 0x0000FF00;  // green
inline constexpr Color kBlankColor = 0x00000000;
inline constexpr Color kGridColor = 0x0000C0C0;    // dark yellow

// Chart x runs over the slots 0..50; y over the limits, larger values higher.
inline constexpr int kSlotCount = 50;

enum class LineStyle { Solid, DashDot };

// What one step of the chart asks of its drawing surface and its labels, recorded rather
// than painted so the drawing can be checked without pixels and replayed onto any surface.
struct ClearOp {};
struct ScaleOp { double top; double bottom; };
struct WidthOp { int pixels; };
struct StyleOp { LineStyle style; };
struct PointOp { double x; double y; Color color; };
struct LineOp { double x1; double y1; double x2; double y2; Color color; };
// Outline in the current width plus interior, both in `color`.
struct BoxOp { double x1; double y1; double x2; double y2; Color color; };
struct LabelOp { int index; QString caption; };

using ChartOp = std::variant<ClearOp, ScaleOp, WidthOp, StyleOp, PointOp, LineOp, BoxOp, LabelOp>;
using ChartOps = std::vector<ChartOp>;

}  // namespace quorvel::plot
