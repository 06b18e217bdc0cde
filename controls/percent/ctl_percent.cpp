/*
 * Builds the percent readout from image and label elements and keeps them in step with Value and
 * Mode. The constructor lays out a stretched frame picture, five visible digit cells and a store
 * with one image per glyph placed below the control, where it never shows. ShowGlyph copies a
 * picture from that store into a cell. A put to either property announces the change and redraws
 * at once, while loading only sets the fields and leaves the display to the next Paint, which also
 * runs RefreshDigits.
 */
#include "ctl_percent.h"

#include "lcd_pictures.h"
#include "percent_rules.h"
#include "seven_segment_rules.h"

#include <frame/registry.h>

#include <QFont>

namespace quorvel::percent {
namespace {

// Cell n starts at 120 + 240·n twips, so cell 4 sits at 1080, the label's left edge, with 15 twips
// between cells 225 wide.
constexpr int kCellWidth = 225;
constexpr int kCellHeight = 300;
constexpr int kCellTop = 120;
constexpr int kFirstCellLeft = 120;
constexpr int kCellPitch = 240;
constexpr int kStoreTop = 600;  // below the 555-twip control: never shown
constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kButtonFace = 0x8000000A;

// The member table lists a get and a put for each of Value and Mode, keyed by the dispatch ids the
// class declares.
const frame::MemberInfo kPercentMembers[] = {
    {"Value", CtlPercent::kValueId, frame::MemberKind::Get, "Single", {}, ""},
    {"Value", CtlPercent::kValueId, frame::MemberKind::Put, "Single", {}, ""},
    {"Mode", CtlPercent::kModeId, frame::MemberKind::Get, "Boolean", {}, ""},
    {"Mode", CtlPercent::kModeId, frame::MemberKind::Put, "Boolean", {}, ""},
};

// Each picture's tag is "point" for the point glyph and "glyph N" for digit N; ShowGlyph copies
// the tag along with the picture.
QString GlyphTag(int glyph) {
    return glyph == lcd::kPointGlyph ? QStringLiteral("point") : QStringLiteral("glyph %1").arg(glyph);
}

}  // namespace

CtlPercent::CtlPercent(const frame::ClassRow &row, IHostSite *site) : Control(row, site) {
    SetBackColor(kButtonFace);

    // Created bottom to top: the panel, the cells, the sign.
    image1_ = AddElement<frame::ImageElement>(QStringLiteral("Image1"));
    image1_->SetStretch(true);
    image1_->SetPicture(pictures::LcdFrame(), QStringLiteral("frame"));
    // The frame is stretched over the control's full size from the class row.
    image1_->Move(0, 0, row.widthTwips, row.heightTwips);

    for (int cell = 0; cell < kCells; ++cell) {
        auto *image = AddElement<frame::ImageElement>(QStringLiteral("Image2"), cell);
        // Each cell starts on glyph 0, the same value shown_ starts with, so ShowGlyph's skip
        // holds before the first refresh.
        image->SetPicture(pictures::LcdDigitGlyph(0), GlyphTag(0));
        image->Move(kFirstCellLeft + cell * kCellPitch, kCellTop, kCellWidth, kCellHeight);
        image2_.Put(cell, image);
    }
    // The store holds glyphs 0 through the point glyph, side by side at kStoreTop, glyph g at left
    // g·225.
    for (int glyph = 0; glyph <= lcd::kPointGlyph; ++glyph) {
        auto *image = AddElement<frame::ImageElement>(QStringLiteral("Image3"), glyph);
        image->SetPicture(glyph == lcd::kPointGlyph ? pictures::LcdPointGlyph() : pictures::LcdDigitGlyph(glyph),
                          GlyphTag(glyph));
        image->Move(glyph * kCellWidth, kStoreTop, kCellWidth, kCellHeight);
        image3_.Put(glyph, image);
    }

    // The label starts opaque with "%" whatever Mode holds; UpdateUnitLabel brings it in line on
    // the first refresh.
    label1_ = AddElement<frame::LabelElement>(QStringLiteral("Label1"));
    label1_->Move(1080, 90, 345, 315);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(18);
    font.setBold(true);
    label1_->SetFont(font);
    label1_->SetAlignment(frame::LabelElement::Align::Center);
    label1_->SetForeColor(kGreen);
    label1_->SetBackColor(kBlack);
    label1_->SetOpaque(true);
    label1_->SetCaption(QStringLiteral("%"));

    // Value is kept as a 32-bit float, so a get returns the value as put, even when the display
    // shows points for it.
    BindGet(kValueId, [this] { return Variant::R4(value_); });
    BindPut(kValueId, [this](const Variant &v) {
        value_ = v.toR4();
        // The change is announced before the digits are redrawn; the put for Mode below follows
        // the same order.
        PropertyChanged(QStringLiteral("Value"));
        RefreshDigits();
    });
    BindGet(kModeId, [this] { return Variant::Bool(mode_); });
    BindPut(kModeId, [this](const Variant &v) {
        mode_ = v.toBool();
        PropertyChanged(QStringLiteral("Mode"));
        RefreshDigits();
    });
}

// Only the fields are reset; the elements keep what the constructor gave them until a refresh.
void CtlPercent::InitProperties() {
    value_ = 0.0f;
    mode_ = false;
}

void CtlPercent::ReadProperties(frame::PropertyReader &reader) {
    // Missing entries default to 16-bit integer 0 and are converted; no refresh runs here, so a
    // loaded control keeps its old cells until the next paint.
    value_ = reader.Read(QStringLiteral("Value"), Variant::I2(0)).toR4();
    mode_ = reader.Read(QStringLiteral("Mode"), Variant::Bool(false)).toBool();
}

void CtlPercent::WriteProperties(frame::PropertyWriter &writer) {
    // Each write passes the default beside the value; the tests expect a control at its defaults
    // to save nothing.
    writer.Write(QStringLiteral("Value"), Variant::R4(value_), Variant::I2(0));
    writer.Write(QStringLiteral("Mode"), Variant::Bool(mode_), Variant::Bool(false));
}

// The painter goes unused: painting only brings the elements up to date, and the elements draw
// themselves.
void CtlPercent::Paint(QPainter &) { RefreshDigits(); }

void CtlPercent::UpdateUnitLabel() {
    const UnitLabel wanted = PercentUnitLabel(mode_);
    // Runs inside the paint handler: touching the label only when it differs keeps a
    // transparent label's repaint from asking the surface to paint, and so refresh, again.
    if (label1_->Opaque() != wanted.opaque) label1_->SetOpaque(wanted.opaque);
    if (label1_->Caption() != wanted.text) label1_->SetCaption(wanted.text);
}

void CtlPercent::RefreshDigits() {
    UpdateUnitLabel();
    // Reset-to-0-then-show-each-character is computed as a whole and only the cells whose
    // picture differs are given a new one, for the same reason as the label above.
    const auto cells = PercentCellsAfterRefresh(value_, mode_);
    // PercentCellsAfterRefresh returns kCells entries, one per image2_ cell and per shown_ slot.
    for (int cell = 0; cell < kCells; ++cell) ShowGlyph(cell, cells[static_cast<std::size_t>(cell)]);
}

void CtlPercent::ShowGlyph(int cell, int glyph) {
    // shown_ keeps the glyph last given to each cell; a repeat returns before touching the
    // element, so no repaint is asked for.
    auto &slot = shown_[static_cast<std::size_t>(cell)];
    if (slot == glyph) return;
    // image3_ is indexed by glyph, so glyph must lie from 0 through the point glyph.
    const frame::ImageElement &source = image3_(glyph);
    image2_(cell).SetPicture(source.Picture(), source.PictureTag());
    slot = glyph;
}

QUORVEL_REGISTER_CONTROL(CtlPercent, kPercentMembers);

}  // namespace quorvel::percent
