#include "ctl_plot2.h"

#include "sample.h"

#include <frame/registry.h>

#include <QFont>

namespace quorvel::plot {

namespace {

using frame::LabelElement;
using frame::MemberKind;

constexpr uint32_t kLabelColor = 0x00FF0000;  // blue

// The value labels are 24 pixels wide and 12 high; "300V" fits only in a small condensed face.
QFont LabelFont()
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(9);
    return font;
}

struct LabelPlace {
    int index;
    const char* caption;
    LabelElement::Align align;
    int left, top, width, height;
};

// Created in this order so that later labels lie above earlier ones, as designed.
constexpr LabelPlace kLabels[] = {
    {8, "300V", LabelElement::Align::Right, 0, 2280, 360, 180},
    {7, "300V", LabelElement::Align::Right, 0, 1800, 360, 180},
    {6, "300V", LabelElement::Align::Right, 0, 1380, 360, 180},
    {5, "300V", LabelElement::Align::Right, 0, 960, 360, 180},
    {4, "300V", LabelElement::Align::Right, 0, 480, 360, 180},
    {3, "50", LabelElement::Align::Center, 4680, 2820, 180, 180},
    {2, "0", LabelElement::Align::Center, 360, 2820, 90, 180},
    {1, "150V", LabelElement::Align::Right, 0, 2700, 360, 180},
    {0, "300V", LabelElement::Align::Right, 0, 60, 360, 180},
};

struct ScrollPlace {
    int index;
    int top;
    int position;
};

constexpr ScrollPlace kScrollBars[] = {{1, 1500, 150}, {0, 120, 0}};

constexpr frame::ParamInfo kPlotParams[] = {{"sngP1", "Single", true}, {"sngP2", "Single", true}};

constexpr frame::MemberInfo kMembers[] = {
    {"Plot", kPlotDispId, MemberKind::Method, "", kPlotParams, ""},
    {"Cls", kClsDispId, MemberKind::Method, "", {}, ""},
};

}  // namespace

std::span<const frame::MemberInfo> CtlPlot2Members()
{
    return kMembers;
}

CtlPlot2_::CtlPlot2_(const frame::ClassRow& row, IHostSite* site)
    : Control(row, site)
{
    for (const auto& s : kScrollBars) {
        auto* bar = AddElement<frame::ScrollBarElement>(QStringLiteral("VScroll1"), s.index);
        bar->Move(4860, s.top, 225, 1320);
        bar->SetRange(0, SweepChart::kScrollMax);
        bar->SetSteps(5, 25);
        bar->SetValue(s.position);
        vScroll1_.Put(s.index, bar);
    }
    picPlot_ = AddElement<frame::DrawingSurface>(QStringLiteral("PicPlot"));
    picPlot_->Move(360, 120, 4500, 2700);
    picPlot_->SetBackColor(0x00000000);
    for (const auto& l : kLabels) {
        auto* label = AddElement<LabelElement>(QStringLiteral("Label1"), l.index);
        label->Move(l.left, l.top, l.width, l.height);
        label->SetCaption(QString::fromLatin1(l.caption));
        label->SetAlignment(l.align);
        label->SetForeColor(kLabelColor);
        label->SetFont(LabelFont());
        label1_.Put(l.index, label);
    }
    // Handlers go on last, so that the design positions above are not taken for a change.
    for (const auto& s : kScrollBars)
        vScroll1_(s.index).OnChange([this] { ScrollChanged(); });

    BindMethod(kPlotDispId, [this](std::span<Variant> args) { return Plot(args); });
    BindMethod(kClsDispId, [this](std::span<Variant> args) { return Cls(args); });
}

void CtlPlot2_::Initialize()
{
    ChartOps ops;
    chart_.Initialize(ops);
    Apply(ops);
}

void CtlPlot2_::Apply(const ChartOps& ops)
{
    painter_.Apply(ops, *picPlot_, label1_);
}

void CtlPlot2_::SetScrollBarsEnabled(bool enabled)
{
    vScroll1_(0).SetEnabled(enabled);
    vScroll1_(1).SetEnabled(enabled);
}

Variant CtlPlot2_::Plot(std::span<Variant> args)
{
    if (args.size() != 2)
        throw RuntimeError(err::WrongArgumentCount);
    const float p1 = args[0].toR4();
    const float p2 = args[1].toR4();

    SetScrollBarsEnabled(false);
    // A failed Plot must not leave the bars locked: the operator could no longer rescale.
    struct EnableOnExit {
        CtlPlot2_* self;
        ~EnableOnExit() { self->SetScrollBarsEnabled(true); }
    } enableOnExit{this};

    // Kept between steps so that a step does not allocate its list of operations again.
    ChartOps& ops = stepOps_;
    ops.clear();
    try {
        chart_.Plot(p1, p2, ops);
    } catch (const PlotOverflow&) {
        // What the step drew before the bad value (the clear of a new sweep) stays on screen.
        Apply(ops);
        throw RuntimeError(err::Overflow);
    }
    Apply(ops);
    return {};
}

Variant CtlPlot2_::Cls(std::span<Variant> args)
{
    if (!args.empty())
        throw RuntimeError(err::WrongArgumentCount);
    ChartOps ops;
    chart_.Cls(ops);
    Apply(ops);
    return {};
}

void CtlPlot2_::ScrollChanged()
{
    ChartOps ops;
    const ScrollOutcome outcome = chart_.ScrollChanged(vScroll1_(0).Value(), vScroll1_(1).Value(), ops);
    Apply(ops);
    if (!outcome.accepted) {
        // Moving a bar back may report another change; that run finds the limits unchanged.
        vScroll1_(0).SetValue(outcome.restorePosition0);
        vScroll1_(1).SetValue(outcome.restorePosition1);
    }
}

}  // namespace quorvel::plot

using quorvel::plot::CtlPlot2_;
QUORVEL_REGISTER_CONTROL(CtlPlot2_, quorvel::plot::CtlPlot2Members());
