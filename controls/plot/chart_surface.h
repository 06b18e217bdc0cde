#pragma once

#include "chart_ops.h"

#include <frame/elements/drawing_surface.h>
#include <frame/elements/label_element.h>

namespace quorvel::plot {

// Replays recorded chart operations: drawing onto the persistent picture box, captions onto
// the labels.
void ApplyChartOps(const ChartOps& ops, frame::DrawingSurface& surface, frame::LabelArray& labels);

}  // namespace quorvel::plot
