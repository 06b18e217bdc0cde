#pragma once

#include "stamp_painter.h"
#include "sweep_chart.h"

#include <frame/control.h>
#include <frame/elements/drawing_surface.h>
#include <frame/elements/label_element.h>
#include <frame/elements/scroll_bar_element.h>

#include <span>

namespace quorvel::plot {

inline constexpr DispId kPlotDispId = 0x60030000;
inline constexpr DispId kClsDispId = 0x60030003;

// The two-trace strip chart: Plot adds one sample to each trace and sweeps the pen right,
// Cls starts a new sweep, and the two scroll bars set the values at the top and bottom.
class CtlPlot2_ : public frame::Control {
public:
    CtlPlot2_(const frame::ClassRow& row, IHostSite* site);

protected:
    void Initialize() override;

private:
    Variant Plot(std::span<Variant> args);
    Variant Cls(std::span<Variant> args);
    void ScrollChanged();
    void SetScrollBarsEnabled(bool enabled);
    void Apply(const ChartOps& ops);

    SweepChart chart_;
    StampPainter painter_;
    ChartOps stepOps_;
    frame::DrawingSurface* picPlot_ = nullptr;
    frame::ScrollBarArray vScroll1_;
    frame::LabelArray label1_;
};

std::span<const frame::MemberInfo> CtlPlot2Members();

}  // namespace quorvel::plot
