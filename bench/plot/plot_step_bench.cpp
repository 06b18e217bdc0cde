/*
 * Times one step of the plot control after a given number of stored samples, and for comparison a
 * rescale. PlotInstance creates and starts the control through the registry on a test site; Plot
 * invokes the plot method with two readings derived from i.
 */
#include "ctl_plot2.h"

#include <frame/class_table.h>
#include <frame/registry.h>
#include <test_host.h>

#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace quorvel;

struct PlotInstance {
    testhost::TestSite site;
    testhost::ControlRef ctl;

    PlotInstance()
    {
        const auto* reg = frame::FindRegistration(QStringLiteral("CtlPlot2_"));
        const auto* row = frame::FindClassByName(QStringLiteral("CtlPlot2_"));
        frame::Control* control = reg->factory(*row, &site);
        ctl.p = control;
        ErrorInfo error;
        control->Start(&error);
    }

    void Plot(int i)
    {
        // Two slow waves, 225 ± 60 and 200 ± 30, so consecutive points differ and every step draws
        // a new segment.
        Variant args[2] = {Variant::R4(float(225 + 60 * std::sin(i / 6.0))),
                           Variant::R4(float(200 + 30 * std::cos(i / 4.0)))};
        ErrorInfo error;
        ctl->Invoke(plot::kPlotDispId, InvokeKind::Method, args, 2, nullptr, &error);
    }
};

// range(0) samples plotted before timing starts; the step's cost must not follow it.
void BM_PlotStepAfterSamples(benchmark::State& state)
{
    PlotInstance plot;
    int i = 0;
    for (; i < state.range(0); ++i)
        plot.Plot(i);
    for (auto _ : state)
        plot.Plot(i++);
    state.SetItemsProcessed(state.iterations());
}
// From 1 to 50,000 stored samples, so a step cost that grew with the history would show.
BENCHMARK(BM_PlotStepAfterSamples)->Arg(1)->Arg(10)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

// For scale: a rescale redraws every stored segment, which is what a step avoids.
void BM_RescaleRedrawsWholeChart(benchmark::State& state)
{
    PlotInstance plot;
    for (int i = 0; i < 60; ++i)
        plot.Plot(i);
    QScrollBar* upper = nullptr;
    // Takes the scroll bar whose top lies within 50 px of the widget's top; if several do, the
    // last one found wins.
    for (auto* bar : plot.ctl->Widget()->findChildren<QScrollBar*>())
        if (bar->geometry().top() < 50)
            upper = bar;
    int position = 0;
    for (auto _ : state) {
        // Alternating 0 and 5 makes every setValue a real change; a QScrollBar given its current
        // value emits nothing.
        position = position == 0 ? 5 : 0;
        upper->setValue(position);
    }
}
BENCHMARK(BM_RescaleRedrawsWholeChart);

}  // namespace
