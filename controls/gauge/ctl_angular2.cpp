/*
 * Implements a panel gauge control. The constructor lays two needle lines and two labels over a
 * dial picture, BindMembers wires each published property to a getter and a setter, and the
 * persistence hooks read and write the same ten properties by name. Each needle-number put, and
 * each paint, runs UpdateNeedle. That method pins both lines' inner ends at the pivot, turns the
 * value into an angle through the current zones, and moves the outer ends to the points at two
 * radii. Floating-point faults from that maths reach the host as run-time errors, except during a
 * paint, where they are dropped.
 */
#include "ctl_angular2.h"

#include "dial_face.h"
#include "float_fault.h"

#include <frame/registry.h>
#include <frame/units.h>

#include <QPainter>

namespace quorvel::gauge {
namespace {

// The colours use the 0x00BBGGRR layout: kSilver is grey, kYellow has full red and green, and
// kWindowBackground names system colour 5, which OleColorToQColor draws as white.
constexpr uint32_t kSilver = 0x00C0C0C0;
constexpr uint32_t kWindowBackground = 0x80000005;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kYellow = 0x0000FFFF;

// The thin line crosses the coloured band; the thick one stops just inside it.
constexpr float kLongRadius = 1100;
constexpr float kShortRadius = 880;

// Each of the ten properties has one Get entry and one Put entry, carrying the type name hosts
// see. QUORVEL_REGISTER_CONTROL at the end of the file passes this table to the registry.
const frame::MemberInfo kGaugeMembers[] = {
    {"Value", CtlAngular2_::kValueId, frame::MemberKind::Get, "Single", {}, ""},
    {"Value", CtlAngular2_::kValueId, frame::MemberKind::Put, "Single", {}, ""},
    {"Max", CtlAngular2_::kMaxId, frame::MemberKind::Get, "Single", {}, ""},
    {"Max", CtlAngular2_::kMaxId, frame::MemberKind::Put, "Single", {}, ""},
    {"MIN", CtlAngular2_::kMinId, frame::MemberKind::Get, "Single", {}, ""},
    {"MIN", CtlAngular2_::kMinId, frame::MemberKind::Put, "Single", {}, ""},
    {"AlarmLow", CtlAngular2_::kAlarmLowId, frame::MemberKind::Get, "Single", {}, ""},
    {"AlarmLow", CtlAngular2_::kAlarmLowId, frame::MemberKind::Put, "Single", {}, ""},
    {"AlarmHigh", CtlAngular2_::kAlarmHighId, frame::MemberKind::Get, "Single", {}, ""},
    {"AlarmHigh", CtlAngular2_::kAlarmHighId, frame::MemberKind::Put, "Single", {}, ""},
    {"Caption", CtlAngular2_::kCaptionId, frame::MemberKind::Get, "String", {}, ""},
    {"Caption", CtlAngular2_::kCaptionId, frame::MemberKind::Put, "String", {}, ""},
    {"Caption2", CtlAngular2_::kCaption2Id, frame::MemberKind::Get, "String", {}, ""},
    {"Caption2", CtlAngular2_::kCaption2Id, frame::MemberKind::Put, "String", {}, ""},
    {"AngPic", CtlAngular2_::kAngPicId, frame::MemberKind::Get, "Integer", {}, ""},
    {"AngPic", CtlAngular2_::kAngPicId, frame::MemberKind::Put, "Integer", {}, ""},
    {"Ang1", CtlAngular2_::kAng1Id, frame::MemberKind::Get, "Single", {}, ""},
    {"Ang1", CtlAngular2_::kAng1Id, frame::MemberKind::Put, "Single", {}, ""},
    {"Ang2", CtlAngular2_::kAng2Id, frame::MemberKind::Get, "Single", {}, ""},
    {"Ang2", CtlAngular2_::kAng2Id, frame::MemberKind::Put, "Single", {}, ""},
};

// A line element keeps whole pixels, so giving it the same point again changes nothing; asking
// anyway would repaint the surface, whose paint moves the needle, and so on without end.
void SetEnd1(frame::LineElement &line, NeedleTip tip)
{
    // Example: a tip x of 1234 twips rounds to 82 pixels, which is 1230 twips. If X1 already reads
    // 1230, nothing is set.
    if (frame::PixelsToTwips(frame::TwipsToPixels(tip.x)) != line.X1())
        line.SetX1(tip.x);
    if (frame::PixelsToTwips(frame::TwipsToPixels(tip.y)) != line.Y1())
        line.SetY1(tip.y);
}

void SetEnd2(frame::LineElement &line, int16_t x, int16_t y)
{
    // Example: the pivot at 990 twips is exactly 66 pixels, so after the first update these checks
    // always find the end in place.
    if (frame::PixelsToTwips(frame::TwipsToPixels(x)) != line.X2())
        line.SetX2(x);
    if (frame::PixelsToTwips(frame::TwipsToPixels(y)) != line.Y2())
        line.SetY2(y);
}

}  // namespace

// All positions and sizes here are in twips. The lines start at fixed design points until the
// first UpdateNeedle moves them.
CtlAngular2_::CtlAngular2_(const frame::ClassRow &row, IHostSite *site)
    : Control(row, site), face_(pictures::DialFace())
{
    SetBackColor(kSilver);

    line1_ = AddElement<frame::LineElement>(QStringLiteral("Line1"));
    // The thin line uses system colour 5, which OleColorToQColor maps to white. The thick line is
    // a plain white two pixels wide.
    line1_->SetBorderColor(kWindowBackground);
    line1_->SetBorderWidth(1);
    line1_->SetX1(1440), line1_->SetY1(720), line1_->SetX2(2280), line1_->SetY2(1320);

    label2_ = AddElement<frame::LabelElement>(QStringLiteral("Label2"));
    label2_->Move(720, 540, 555, 195);
    label2_->SetAlignment(frame::LabelElement::Align::Center);
    label2_->SetForeColor(kYellow);
    label2_->SetOpaque(false);
    label2_->SetCaption(QStringLiteral("Volt"));

    line2_ = AddElement<frame::LineElement>(QStringLiteral("Line2"));
    line2_->SetBorderColor(kWhite);
    line2_->SetBorderWidth(2);
    line2_->SetX1(480), line2_->SetY1(840), line2_->SetX2(1680), line2_->SetY2(1320);

    label1_ = AddElement<frame::LabelElement>(QStringLiteral("Label1"));
    label1_->Move(360, 720, 1275, 195);
    label1_->SetAlignment(frame::LabelElement::Align::Center);
    label1_->SetForeColor(kYellow);
    label1_->SetOpaque(false);
    label1_->SetCaption(QStringLiteral("仪表"));

    BindMembers();
}

void CtlAngular2_::BindNeedleNumber(DispId id, float &field, const char *announcedAs)
{
    // The getter and setter keep a reference to a member field, so they always read and write the
    // control's current value.
    BindGet(id, [&field] { return Variant::R4(field); });
    BindPut(id, [this, &field, announcedAs](const Variant &v) {
        // If toR4 throws, for example on overflow or a type mismatch, the field is not changed.
        // Once the assignment is done, the new value stays stored and announced even if
        // UpdateNeedle then throws.
        field = v.toR4();
        if (announcedAs)
            PropertyChanged(QLatin1String(announcedAs));
        UpdateNeedle();
    });
}

void CtlAngular2_::BindMembers()
{
    BindNeedleNumber(kValueId, value_, "Value");
    // The change is announced as "MAX", the same name that ReadProperties and WriteProperties use
    // for this property.
    BindNeedleNumber(kMaxId, max_, "MAX");
    BindNeedleNumber(kMinId, min_, "MIN");
    // Zone bounds and zone angles move the needle but announce no change.
    BindNeedleNumber(kAlarmLowId, alarmLow_, nullptr);
    BindNeedleNumber(kAlarmHighId, alarmHigh_, nullptr);
    BindNeedleNumber(kAng1Id, ang1_, nullptr);
    BindNeedleNumber(kAng2Id, ang2_, nullptr);

    BindGet(kCaptionId, [this] { return Variant::Str(caption_); });
    // Caption puts only retext the label. They leave the needle and the face unchanged.
    BindPut(kCaptionId, [this](const Variant &v) {
        caption_ = v.toString();
        label1_->SetCaption(caption_);
    });
    BindGet(kCaption2Id, [this] { return Variant::Str(caption2_); });
    BindPut(kCaption2Id, [this](const Variant &v) {
        caption2_ = v.toString();
        label2_->SetCaption(caption2_);
    });

    BindGet(kAngPicId, [this] { return Variant::I2(angPic_); });
    BindPut(kAngPicId, [this](const Variant &v) {
        // The picture is loaded before anything changes, so a missing number leaves both the
        // face and the stored number as they were.
        const int16_t number = v.toI2();
        face_ = LoadLibraryPicture(number);
        RequestPaint();
        angPic_ = number;
    });
}

void CtlAngular2_::Initialize()
{
    // The pivot is at whole pixels, 66 and 73, so the pixel-rounded check in SetEnd2 settles after
    // the first update.
    pivotX_ = 990;
    pivotY_ = 1095;
}

void CtlAngular2_::InitProperties()
{
    // The zone widths, captions and picture are left at zero or empty: a new gauge has no
    // outer zones until they are set, and keeps its design captions.
    max_ = 300;
    // With Ang1 and Ang2 left at 0, a value of 0 falls in the low zone, where the zone width of 0
    // puts it at 25 degrees.
    value_ = 0;
    min_ = 0;
    alarmHigh_ = 260;
    alarmLow_ = 160;
}

void CtlAngular2_::ReadProperties(frame::PropertyReader &reader)
{
    // Missing properties take defaults that differ from InitProperties. For example, Value 220
    // with bounds 160 and 260 and both zone angles at 16.25 lands in the middle zone at (220 −
    // 160) / 100 × (130 − 32.5) + 41.25 = 99.75 degrees.
    value_ = reader.Read(QStringLiteral("Value"), Variant::R4(220)).toR4();
    max_ = reader.Read(QStringLiteral("MAX"), Variant::R4(300)).toR4();
    min_ = reader.Read(QStringLiteral("MIN"), Variant::R4(0)).toR4();
    alarmHigh_ = reader.Read(QStringLiteral("AlarmHigh"), Variant::R4(260)).toR4();
    alarmLow_ = reader.Read(QStringLiteral("AlarmLow"), Variant::R4(160)).toR4();
    caption_ = reader.Read(QStringLiteral("Caption"), Variant::Str(QStringLiteral("default"))).toString();
    caption2_ = reader.Read(QStringLiteral("Caption2"), Variant::Str(QStringLiteral("default"))).toString();
    angPic_ = reader.Read(QStringLiteral("AngPic"), Variant::I2(0)).toI2();
    ang1_ = reader.Read(QStringLiteral("Ang1"), Variant::R4(16.25f)).toR4();
    ang2_ = reader.Read(QStringLiteral("Ang2"), Variant::R4(16.25f)).toR4();

    label1_->SetCaption(caption_);
    label2_->SetCaption(caption2_);
    // 0, the usual number, names no picture: the built-in face stays and the load goes on.
    try {
        // Any std::exception from loading the picture is dropped, so a bad picture number does not
        // stop the rest of the load.
        face_ = LoadLibraryPicture(angPic_);
        RequestPaint();
    } catch (const std::exception &) {
    }
}

void CtlAngular2_::WriteProperties(frame::PropertyWriter &writer)
{
    // Each name and kind written here matches the matching Read call, so a save followed by a load
    // restores every property.
    writer.Write(QStringLiteral("Value"), Variant::R4(value_));
    writer.Write(QStringLiteral("MAX"), Variant::R4(max_));
    writer.Write(QStringLiteral("MIN"), Variant::R4(min_));
    writer.Write(QStringLiteral("AlarmHigh"), Variant::R4(alarmHigh_));
    writer.Write(QStringLiteral("AlarmLow"), Variant::R4(alarmLow_));
    writer.Write(QStringLiteral("Caption"), Variant::Str(caption_));
    writer.Write(QStringLiteral("Caption2"), Variant::Str(caption2_));
    writer.Write(QStringLiteral("AngPic"), Variant::I2(angPic_));
    writer.Write(QStringLiteral("Ang1"), Variant::R4(ang1_));
    writer.Write(QStringLiteral("Ang2"), Variant::R4(ang2_));
}

void CtlAngular2_::Paint(QPainter &painter)
{
    // The face is drawn first, so the needle lines are placed over it.
    painter.drawImage(0, 0, face_);
    try {
        UpdateNeedle();
    } catch (const RuntimeError &) {
        // A repaint has no caller to report to; the needle stays where the last good update
        // put it, and the next put that fails reports the fault.
    }
}

Zones CtlAngular2_::CurrentZones() const
{
    return Zones{.min = min_, .alarmLow = alarmLow_, .alarmHigh = alarmHigh_, .max = max_, .ang1 = ang1_, .ang2 = ang2_};
}

void CtlAngular2_::UpdateNeedle()
{
    SetEnd2(*line1_, pivotX_, pivotY_);
    SetEnd2(*line2_, pivotX_, pivotY_);
    try {
        // A value outside min to max gives the off-scale angle and raises no fault. At 99.75
        // degrees, the long needle's tip from pivot (990, 1095) lands near (1177, 11).
        const float angle = ValueToAngle(value_, CurrentZones());
        SetEnd1(*line1_, NeedlePoint(angle, kLongRadius, pivotX_, pivotY_));
        SetEnd1(*line2_, NeedlePoint(angle, kShortRadius, pivotX_, pivotY_));
    } catch (const FloatFaultError &fault) {
        // Overflow in ToInt16, like NaN or infinity in the angle maths, arrives here as a
        // FloatFaultError. ErrorNumberOf gives division by zero its own error number and reports
        // both invalid operations and overflows as overflow.
        throw RuntimeError(ErrorNumberOf(fault.fault()), QString::fromLatin1(fault.what()));
    }
}

QUORVEL_REGISTER_CONTROL(CtlAngular2_, kGaugeMembers);

}  // namespace quorvel::gauge
