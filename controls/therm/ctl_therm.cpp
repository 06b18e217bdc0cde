#include "ctl_therm.h"

#include "therm_column.h"
#include "therm_scale.h"
#include "therm_text.h"

#include <frame/registry.h>

#include <QFont>
#include <QPainter>

namespace quorvel::therm {
namespace {

constexpr uint32_t kRed = 0x000000FF;
constexpr uint32_t kBlue = 0x00FF0000;
constexpr uint32_t kWindowText = 0x80000008;
constexpr uint32_t kButtonFace = 0x8000000F;

const frame::MemberInfo kThermMembers[] = {
    {"Caption", CtlTherm::kCaptionId, frame::MemberKind::Get, "String", {}, ""},
    {"Caption", CtlTherm::kCaptionId, frame::MemberKind::Put, "String", {}, ""},
    {"Value", CtlTherm::kValueId, frame::MemberKind::Get, "Single", {}, ""},
    {"Value", CtlTherm::kValueId, frame::MemberKind::Put, "Single", {}, ""},
    {"Max", CtlTherm::kMaxId, frame::MemberKind::Get, "Single", {}, ""},
    {"Max", CtlTherm::kMaxId, frame::MemberKind::Put, "Single", {}, ""},
    {"MIN", CtlTherm::kMinId, frame::MemberKind::Get, "Single", {}, ""},
    {"MIN", CtlTherm::kMinId, frame::MemberKind::Put, "Single", {}, ""},
};

// Only the space character: a tab or a line break in a caption is the host's own text.
QString TrimSpaces(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

CtlTherm::CtlTherm(const frame::ClassRow &row, IHostSite *site) : Control(row, site), scale_(pictures::ThermScale())
{
    SetBackColor(kButtonFace);

    // The design look, kept until the first redraw.
    shape1_ = AddElement<frame::ShapeElement>(QStringLiteral("Shape1"));
    shape1_->Move(210, 720, 105, 2025);
    shape1_->SetFilled(true);
    shape1_->SetFillColor(kRed);
    shape1_->SetBorderColor(kWindowText);
    shape1_->SetBorderWidth(1);

    label1_ = AddElement<frame::LabelElement>(QStringLiteral("Label1"));
    label1_->Move(30, 2850, 495, 225);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(10.5);
    label1_->SetFont(font);
    label1_->SetAlignment(frame::LabelElement::Align::Center);
    label1_->SetForeColor(kBlue);
    label1_->SetBackColor(kButtonFace);
    label1_->SetOpaque(true);
    label1_->SetCaption(QStringLiteral("120℃"));

    BindMembers();
}

void CtlTherm::BindMembers()
{
    BindGet(kCaptionId, [this] { return Variant::Str(caption_); });
    BindPut(kCaptionId, [this](const Variant &v) {
        caption_ = TrimSpaces(v.toString());
        PropertyChanged(QStringLiteral("Caption"));
    });

    // Each numeric put stores first, so a redraw that fails still leaves the value kept.
    const auto bindNumber = [this](DispId id, float &field, const char *key) {
        BindGet(id, [&field] { return Variant::R4(field); });
        BindPut(id, [this, &field, key](const Variant &v) {
            field = v.toR4();
            PropertyChanged(QLatin1String(key));
            ShowValue();
        });
    };
    bindNumber(kValueId, value_, "Value");
    bindNumber(kMaxId, max_, "MAX");
    bindNumber(kMinId, min_, "MIN");
}

void CtlTherm::ShowValue()
{
    std::optional<float> height;
    try {
        height = ColumnHeight(value_, min_, max_);
    } catch (const ColumnFault &fault) {
        throw RuntimeError(err::Overflow, QString::fromLatin1(fault.what()));
    }
    if (!height) {
        // Off the scale the column keeps its last place, so it does not jump to an end.
        label1_->SetCaption(ThermText(value_, min_, max_));
        return;
    }
    shape1_->SetHeight(*height);
    // The display may round the height to its pixel grid; the bottom edge must stay on the
    // base line whatever it took.
    shape1_->SetTop(ColumnTop(static_cast<float>(shape1_->Height())));
    label1_->SetCaption(ThermText(value_, min_, max_));
}

void CtlTherm::ReadProperties(frame::PropertyReader &reader)
{
    value_ = reader.Read(QStringLiteral("Value"), Variant::R4(0)).toR4();
    max_ = reader.Read(QStringLiteral("MAX"), Variant::R4(100)).toR4();
    min_ = reader.Read(QStringLiteral("MIN"), Variant::R4(0)).toR4();
    // A stored caption is kept exactly; only the put accessor trims.
    caption_ = reader.Read(QStringLiteral("Caption"), Variant::Str(QStringLiteral("温度"))).toString();
    ShowValue();
}

void CtlTherm::WriteProperties(frame::PropertyWriter &writer)
{
    writer.Write(QStringLiteral("Value"), Variant::R4(value_));
    writer.Write(QStringLiteral("MAX"), Variant::R4(max_));
    writer.Write(QStringLiteral("MIN"), Variant::R4(min_));
    writer.Write(QStringLiteral("Caption"), Variant::Str(caption_));
}

void CtlTherm::Paint(QPainter &painter)
{
    painter.drawImage(0, 0, scale_);
}

QUORVEL_REGISTER_CONTROL(CtlTherm, kThermMembers);
QUORVEL_REGISTER_CONTROL(CtlNetClient, kThermMembers);

}  // namespace quorvel::therm
